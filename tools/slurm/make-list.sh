#!/bin/bash
# Writes the input list of a batch, once, before submission: every
# recording under IN_DIR (sub-folders and links included) that
# wavelet-denoise reads, one name per line, sorted; AppleDouble
# files ("._name") left out.
#
#   tools/slurm/make-list.sh /data/in > /data/list
set -euo pipefail
in_dir=${1:?usage: make-list.sh IN_DIR > LIST}
find -L "$in_dir" -type f \
    \( -iname '*.wav' -o -iname '*.flac' -o -iname '*.aif' -o -iname '*.aiff' -o -iname '*.aifc' \
       -o -iname '*.w64' -o -iname '*.rf64' -o -iname '*.ogg' -o -iname '*.oga' -o -iname '*.opus' \
       -o -iname '*.caf' -o -iname '*.au' -o -iname '*.snd' \) \
    ! -name '._*' -print | LC_ALL=C sort

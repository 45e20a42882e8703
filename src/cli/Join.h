#pragma once
// wavelet-denoise join: the parts of one recording, de-noised as stretches
// with --range, written as one file.
namespace cli {

// Exit status: 0 written, 1 a part could not be read or the output not
// written, 2 usage error (parts that do not fit together among them).
int joinMain(int argc, char** argv);

} // namespace cli

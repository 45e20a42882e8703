#pragma once
// The input list of a run and the part of it one task handles.
//
// A shard is a set of positions in the list: shard K of N holds every input
// whose position (from 0, in the order given) is K mod N. The list is fixed
// when it is written, so every task of a batch agrees on it whenever it
// starts, and a task keeps only the names of its own shards.
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct ShardSet {
    std::vector<int> ks;  // the shards this task takes, ascending, no repeats
    int n = 1;
};

// "K/N", "K1,K2,A-B/N", or "/N" with K from SLURM_ARRAY_TASK_ID (arrayTask;
// empty when unset). False with a message naming --shard.
bool parseShards(const std::string& text, const std::string& arrayTask, ShardSet& shards, std::string& error);

// The text of a shard set as given back in reports: "3/16", "3,4,9/16".
std::string shardText(const ShardSet& shards);

struct ListedInput {
    std::string name;
    std::int64_t position = 0;  // in the whole list
};

// Keeps the inputs of the set's shards from a list, in order.
class ShardFilter {
public:
    explicit ShardFilter(const ShardSet& shards);
    bool takes(std::int64_t position) const;

private:
    std::vector<bool> m_take;  // by position mod n
};

// The names of a list: one per line (a trailing '\r' is kept as part of the
// name; empty lines are no inputs), or NUL-separated with nulSeparated.
// Empty names are skipped and take no position.
class ListReader {
public:
    ListReader(std::string text, bool nulSeparated);
    bool next(std::string& name);

private:
    std::string m_text;
    std::size_t m_at = 0;
    char m_separator;
};

// Appends everything fd holds to bytes; false with errno in code.
bool readWhole(int fd, std::string& bytes, int& code);

// Reads a list file ("-": standard input) whole. False with a message
// naming the file after `option` (the option that named it, or nothing).
bool readListFile(const std::string& path, std::string& text, std::string& error,
                  const std::string& option = "--inputs-from: ");

// Positional inputs first, then the list's, numbered in that order; only
// the set's shards kept.
std::vector<ListedInput> selectInputs(const std::vector<std::string>& positional, const std::string& listText,
                                      bool nulSeparated, const ShardSet& shards);

} // namespace cli

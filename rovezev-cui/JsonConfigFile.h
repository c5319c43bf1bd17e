#pragma once
// Reading and writing of the console's JSON configuration files, the same for every record.

#include <string>

#include "AtomicFile.h"
#include "Record.h"
#include "SaveResult.h"

// Reads path into a fresh record. False when the file is missing or not JSON (the record stays
// empty), or when a member was skipped (the others are kept).
template <class T>
bool ReadJsonConfig(const std::string& path, T& cfg) {
    cfg = T{};
    auto text = ReadWholeFile(path);
    if (!text) return false;
    return !Unmarshal(*text, cfg).has_value();
}

// Replaces path with the indented form of the record.
template <class T>
SaveResult WriteJsonConfig(const std::string& path, const T& cfg) {
    if (WriteFileAtomic(path, MarshalIndent(cfg), 0644)) return SaveResult::Fail("Can not write to " + path);
    return SaveResult::Success();
}

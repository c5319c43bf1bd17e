#pragma once
// Whole-file reads and crash-safe whole-file writes for the console's configuration files.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Replaces the content of path with data so that a reader, a crash or a power cut finds either
// the old file or the new one, never a part: the bytes go to a temporary file in the same
// directory, are flushed to disk and the temporary file is renamed over path. A new file gets
// newFileMode (before the process mask); a replaced file keeps its permission bits and, where
// allowed, its owner. A symbolic link is followed and its target replaced. No directory is
// created. Returns the reason on failure; then path is unchanged and no temporary file remains.
std::optional<std::string> WriteFileAtomic(const std::string& path, std::string_view data,
                                           mode_t newFileMode);

// The whole content of a file, or none with the reason in *err.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* err = nullptr);

// Test hook, called after the temporary file is complete and flushed and before the rename.
// Returning false makes the write fail at that point. An empty hook removes it.
using AtomicWriteHook = std::function<bool(const std::string& target, const std::string& tmpPath)>;
void SetAtomicWriteHook(AtomicWriteHook hook);

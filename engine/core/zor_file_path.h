// Virtual path checking for the file layer.
//
// Every path that reaches the platform's file interface passes through here
// once. Paths arrive from scripts and downloads, so they are treated as
// outside input: a path is accepted only when it names one of the virtual
// roots and cannot climb out of it.
#pragma once

#include <cstddef>
#include <string>

// The eight virtual roots, without slashes ("resource", "document", ...).
extern const char* const zor_file_root_names[8];

// Brings a virtual path into its one canonical form:
//   "/<root>/a/b"  for a path below a root (no trailing slash),
//   "/<root>/"     for the root folder itself,
//   "/"            only when allow_top is set (listing the roots).
// Repeated slashes collapse and trailing slashes go. A path is refused
// (answer false, out untouched) when it is empty, holds a NUL byte or a
// backslash, has a "." or ".." component, or does not begin with a root
// followed by its slash ("/document" alone is refused, "/document/" is the root).
bool zor_file_normalize(const char* path, std::size_t length, std::string& out,
                        bool allow_top = false);

// True for a canonical path on the read-only root "/resource/".
bool zor_file_is_readonly(const std::string& canonical);

// A pack or file name inside a pack: non-empty, no '/', '\\', NUL and no "..".
bool zor_file_is_plain_name(const char* name, std::size_t length);

#pragma once
// The path of the library's own file, from which its resource archive is found.
#include <string>

// The absolute path of the file that holds this code; the empty string when it cannot be found.
std::string GetModulePath();
// The same path widened byte by byte; bytes 0x80 to 0xFF become U+F880 to U+F8FF, the form in which the
// file-name codec keeps bytes it cannot decode, so the file layer turns it back into the same bytes.
std::u16string GetModulePathW();

// Appends a path to a base, resolving ".", ".." and empty components; an absolute path replaces the base.
void NormalizePath(std::string& base, const char* path);

namespace Common::Detail {
// The module path for a given loader file name (what GetModulePath does with the name it took at load).
std::string ModulePathFromFileName(const std::string& fileName);
}  // namespace Common::Detail

// Small input documents made on the spot.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Writes a minimal Word document whose body holds one paragraph per text. The texts are written
// into the XML as they are, so they must hold no '<' or '&'.
void write_docx(const std::filesystem::path& path, const std::vector<std::string>& paragraphs);

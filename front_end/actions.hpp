// The actions behind the form's three buttons. They need the window's fields to exist, validate
// nothing and catch nothing: a failure ends the action and leaves every field as it was.
#pragma once

namespace front_end {

// Replaces the input path field's text with the file chosen in the open-file dialog.
void browse_file();

// Replaces the output directory field's text with the folder chosen in the directory dialog.
void browse_output_directory();

// Writes the input's sentences that contain the symbol to directory + "/" + name + ".docx" and
// reports where they went; refuses an output that is the input document itself. Throws
// extraction::read_error or extraction::write_error.
void convert_docx();

} // namespace front_end

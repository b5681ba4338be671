// The three standard descriptors, made sure before anything is opened.
#pragma once

namespace Sistema {

// Opens /dev/null on each of descriptors 0, 1 and 2 that the program was
// started without, so that no file it opens later can take their place
// and receive what is meant for the terminal. Call it first in main.
// Returns false when /dev/null could not be opened: the caller must end.
bool ApriStandardChiusi();

}  // namespace Sistema

// SPDX-License-Identifier: MIT
// quib: converts many documents at once, each on its own, in parallel.
#pragma once

namespace quib::batch {

// The program. Returns the exit status: 0 when every input converted, 1 when
// any input failed (the others are still converted), 2 for a usage error.
// Its messages and --version name it by the last component of argv[0]
// ("quib" when that is empty): the Python package runs it as quib-convert
// and python -m quib.
int batch_main(int argc, char** argv);

// The name the program's messages begin with, as batch_main set it.
const char* program_name();

}  // namespace quib::batch

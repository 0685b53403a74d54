// SPDX-License-Identifier: MIT
// quib: converts many documents at once, each on its own, in parallel.
#pragma once

namespace quib::batch {

// The program. Returns the exit status: 0 when every input converted, 1 when
// any input failed (the others are still converted), 2 for a usage error.
int batch_main(int argc, char** argv);

}  // namespace quib::batch

// SPDX-License-Identifier: MIT
#include "batch/batch.h"

// Hands the command line to batch_main and returns its status.
int main(int argc, char** argv) { return quib::batch::batch_main(argc, argv); }

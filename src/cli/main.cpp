// SPDX-License-Identifier: MIT
#include "cli/cli.h"

// Hands cli_main's status back unchanged as the process's exit status.
int main(int argc, char** argv) { return quib::cli_main(argc, argv); }

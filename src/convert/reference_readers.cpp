/*
 * Instantiates every reader and writer pairing with the fast loops off.
 */
#include "convert/readers_table.h"

namespace quib {

const ReaderTable reference_readers = reader_table<false>;

}  // namespace quib

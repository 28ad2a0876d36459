// cpu_paths.cpp - the list of dispatched operations and their choices.
#include "cpu_paths.h"

#include "checksum/checksum.h"
#include "decode/inflate.h"
#include "encode/window_slide.h"

namespace morl {

std::array<CpuChoice, kCpuOperations> cpu_choices() {
    return {{
        {"crc32", Crc32Dispatch::chosen().name},
        {"stream checksum", StreamChecksumDispatch::chosen().name},
        {"decode loop", inflate_detail::decode_bulk_path()},
        {"window slide", DropPositionsDispatch::chosen().name},
    }};
}

}  // namespace morl

// member_fields.cpp - deflateSetMemberFields: the caller's gzip header
// fields, built at once into the header the encoder writes (deflate.cpp
// hands it out), so that nothing of the caller's is read after the call.
#include <cstdint>

#include "encode/deflate.h"
#include "format/gzip_header_write.h"

using namespace morl;
using namespace morl::encoder;

extern "C" MORL_API int deflateSetMemberFields(StreamRecord* record, const MorlMemberFields* fields) {
    auto* e = static_cast<Encoder*>(owned_state(record, StreamKind::compressing));
    if (!e) return refuse(record, "record is not an open compressing stream");
    if (e->format != MORL_FORMAT_GZIP) return refuse(record, "member fields need the gzip format");
    if (e->phase != Phase::fresh) return refuse(record, "member fields must come before the first deflate call");
    unsigned char* header = nullptr;
    std::size_t size = 0;
    if (fields) {
        // The header's size is kept in 32 bits, like the counts it adds to.
        size = gzip_member::header_size(fields, UINT32_MAX);
        if (size == 0) return refuse(record, "member fields out of range");
        header = static_cast<unsigned char*>(e->allocator.allocate(size));
        if (!header) return MORL_MEMORY_ERROR;
        gzip_member::write_header(fields, header);
    }
    e->allocator.release(e->member_header);
    e->member_header = header;
    e->member_header_size = static_cast<uint32_t>(size);
    return MORL_SUCCESS;
}

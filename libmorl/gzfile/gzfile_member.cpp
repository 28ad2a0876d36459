// gzfile_member.cpp - the member header and the file as a whole: fields
// for the members a handle writes, the first member's fields of a file
// being read, whether that file is gzip at all, and how far into the
// underlying file the handle has got.
#include "format/member_report.h"
#include "gzfile/gzfile.h"

using namespace morl::gz;

extern "C" {

MORL_API int gzsetmemberfields(GzFile* file, const MorlMemberFields* fields) {
    if (!file) return MORL_STREAM_ERROR;
    if (wrong_direction(file, Direction::write)) return MORL_STREAM_ERROR;
    if (file->error.sticky) return file->error.code;
    // A byte written has begun the member, even while it waits in the
    // buffer.
    if (file->position != 0 || file->writer.input_length != 0 || !file->writer.member_open)
        return set_error(file, MORL_STREAM_ERROR, "gzsetmemberfields: data already written");
    const int result = deflateSetMemberFields(&file->record, fields);
    // A refusal, even for want of memory, leaves the writer as it was.
    if (result != MORL_SUCCESS)
        return record_error(file, result, "gzsetmemberfields",
                            result == MORL_MEMORY_ERROR ? "out of memory" : file->record.message, false);
    return MORL_SUCCESS;
}

MORL_API int gzreadmemberfields(GzFile* file, MorlMemberReport* report) {
    if (!file) return MORL_STREAM_ERROR;
    if (wrong_direction(file, Direction::read)) return MORL_STREAM_ERROR;
    if (!report) return set_error(file, MORL_STREAM_ERROR, "gzreadmemberfields: null report");
    if (file->error.sticky) return file->error.code;
    // Deciding the format reads ahead without using a byte; the header's
    // first byte is used only by the header itself.
    if (reader_consumed(file) != 0)
        return set_error(file, MORL_STREAM_ERROR, "gzreadmemberfields: data already read");
    morl::gzip_member::clear_report(*report);
    if (!reader_decide(file)) return file->error.code;
    if (file->reader.phase != ReadPhase::member_header) return MORL_SUCCESS;  // a plain file
    if (!reader_read_header(file, morl::gzip_member::report_sink(report))) return file->error.code;
    return MORL_SUCCESS;
}

MORL_API int gzispassthrough(GzFile* file) {
    if (!file) return -1;
    if (file->writing()) return 0;
    if (!reader_decide(file)) return -1;
    return file->reader.plain ? 1 : 0;
}

MORL_API long long gzcompressedoffset(GzFile* file) {
    if (!file) return -1;
    if (file->writing()) return file->writer.written + static_cast<long long>(file->writer.output_length);
    // A plain file's bytes are its data: the position says exactly how far
    // it has been delivered, where consumed input may wait in the buffer.
    if (file->reader.plain) return reader_position(file);
    return reader_consumed(file);
}

}  // extern "C"

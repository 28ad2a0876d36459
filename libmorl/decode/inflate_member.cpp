// inflate_member.cpp - inflateReportMember: a caller's report attached to
// the gzip member header parser of a decoding stream, before the header
// starts, so that it sees every field from the first byte on.
#include "decode/inflate.h"
#include "format/member_report.h"

using morl::InflateState;
using morl::inflate_detail::Framing;
using morl::inflate_detail::Mode;

extern "C" MORL_API int inflateReportMember(StreamRecord* record, MorlMemberReport* report) {
    MorlState* head = morl::owned_state(record, morl::StreamKind::decompressing);
    if (!head) return morl::refuse(record, "record is not an open decompressing stream");
    auto& s = *reinterpret_cast<InflateState*>(head);
    if (!report) {
        s.gzip_header.set_sink({});
        return MORL_SUCCESS;
    }
    const bool gzip_ahead = s.mode == Mode::detect_format || (s.mode == Mode::gzip_header && s.gzip_header.at_start());
    if (s.configured_framing != Framing::gzip && s.configured_framing != Framing::automatic)
        return morl::refuse(record, "a member report needs the gzip or automatic format");
    if (!gzip_ahead)
        return morl::refuse(record, s.framing == Framing::wrapped
                                        ? "a member report needs a gzip member, and this stream is wrapped"
                                        : "a member report must come before the member header");
    morl::gzip_member::clear_report(*report);
    s.gzip_header.set_sink(morl::gzip_member::report_sink(report));
    return MORL_SUCCESS;
}

// member_report.h - a gzip member header parser's sink that fills a
// caller's MorlMemberReport: the fixed fields as they are, the name,
// comment and extra field copied into the caller's buffers as far as their
// rooms go and measured whatever their length.
//
// The report itself is the sink's only state (its lengths say where the
// next piece of a field goes), so a report can follow a header across any
// number of input pieces and calls.
#pragma once

#include "format/gzip_member.h"
#include "morl.h"

namespace morl::gzip_member {

// Clears what the library fills in `report`; the caller's buffers and
// rooms stay.
void clear_report(MorlMemberReport& report);

// A sink that fills `report`.
HeaderSink report_sink(MorlMemberReport* report);

}  // namespace morl::gzip_member

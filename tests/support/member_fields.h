// member_fields.h - gzip member header fields in tests: a set of fields a
// writer sets, buffers for a reader's report, and the check that a report
// shows exactly a set of fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "morl.h"
#include "support/test_data.h"

namespace morl_test {

// Fields to write; an absent optional is an absent field.
struct FieldSet {
    const char* what;
    std::optional<std::string> name, comment;
    std::optional<Bytes> extra;
    uint32_t mtime = 0;
    int os = 255;
    bool text = false;
    bool header_crc = false;

    // The fields as the interface takes them, pointing into this set.
    MorlMemberFields fields() const;
};

// A report with buffers room enough for the fields a test writes.
struct ReportBuffers {
    explicit ReportBuffers(std::size_t text_room = 4096);
    ReportBuffers(const ReportBuffers&) = delete;
    ReportBuffers& operator=(const ReportBuffers&) = delete;

    std::vector<char> name, comment;
    Bytes extra;
    MorlMemberReport report{};
};

// The report is complete and shows exactly the fields of `wanted`.
void expect_report_matches(const ReportBuffers& buffers, const FieldSet& wanted);

}  // namespace morl_test

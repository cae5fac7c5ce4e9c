/*
 * Tests LoadTableMarkers, which reads the six marker keys from every [html] section of an
 * INI-style file. The fixture writes to a temporary file named after the process id, so parallel
 * test processes do not collide. It removes the file after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "extract/table_markers.h"

namespace gs {
namespace {

class TableMarkersFile : public ::testing::Test {
protected:
    std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                  ("extract_markers_" + std::to_string(::getpid()) + ".ini");

    void write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    void TearDown() override { std::filesystem::remove(path_); }
};

TEST_F(TableMarkersFile, ReadsEveryHtmlSectionWithTheLastValueWinning) {
    // Section names and keys match in any case after trimming. Values are trimmed, keep any '='
    // after the first one, and may be multi-byte. Lines starting with ';' or lacking '=' are
    // skipped, other sections and keys do not count, and a lone CR ends a line.
    write("\xEF\xBB\xBF[Browser]\r\n"
          "RangeStart=<wrong>\r\n"
          "[  html ]\r\n"
          "  RangeStart  =  <table id=\"売上\">  \r\n"
          "rangeend=</table>\r\n"
          ";RowStart=<commented>\r\n"
          "RowStart\r\n"
          "RowStart = <tr\r\n"
          "ColStart=<td class=a=b>\n"
          "Other=ignored\n"
          "[Position]\n"
          "ColEnd=<not html>\n"
          "[HTML]\n"
          "RowStart=<TR>\r"
          "RowEnd=</TR>\n"
          "ColEnd=【セル終】");
    const auto markers = LoadTableMarkers(path_.string());
    ASSERT_TRUE(markers);
    EXPECT_EQ(markers->rangeStart, "<table id=\"売上\">");
    EXPECT_EQ(markers->rangeEnd, "</table>");
    // The second [HTML] section overrides RowStart and adds RowEnd and ColEnd.
    EXPECT_EQ(markers->rowStart, "<TR>");
    EXPECT_EQ(markers->rowEnd, "</TR>");
    EXPECT_EQ(markers->colStart, "<td class=a=b>");
    EXPECT_EQ(markers->colEnd, "【セル終】");
}

TEST_F(TableMarkersFile, MissingFileOrSectionLeavesMarkersUnset) {
    // No file gives an empty optional. A file without an [html] section gives markers whose fields
    // are all empty.
    EXPECT_FALSE(LoadTableMarkers(path_.string()));
    write("[Browser]\nRowStart=<tr>\n");
    const auto markers = LoadTableMarkers(path_.string());
    ASSERT_TRUE(markers);
    EXPECT_TRUE(markers->rowStart.empty());
}

}  // namespace
}  // namespace gs

/*
 * parse_test.cpp - printdoc's documents and arguments: what parses, what
 * is refused with which message, and that nothing is printed then.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "printdoc.h"

namespace {

TEST(PrintdocParse, CommandsAndTheirMistakes) {
  struct Case {
    const char *line;
    const char *error; /* "" when it parses */
  } cases[] = {
      {"text 10 20 Hello, world", ""},
      {"text 10 20 こんにちは", ""},
      {"  # a comment", ""},
      {"", ""},
      {"font 10 bold italic MS UI Gothic", ""},
      {"font 10 Arial", ""},
      {"pen none", ""},
      {"pen 3 0 0 255", ""},
      {"brush hatch 5 0 128 0", ""},
      {"brush none", ""},
      {"brush 10 20 30", ""},
      {"fill 0 0 10 10 0x10 0x20 0x30", ""},
      {"escape 0x7001", ""},
      {"escape 4100 some input", ""},
      {"reset orientation=landscape copies=2", ""},
      {"page", ""},
      {"unclip", ""},
      {"image 0 0 10 10 C:\\pic.bmp", ""},
      {"draw 1 2", "line 1: unknown command 'draw'"},
      {"text 10 Hello", "line 1: 'text' takes 2 numbers and a text"},
      {"text 10 20", "line 1: 'text' takes 2 numbers and a text"},
      {"rect 1 2 3", "line 1: 'rect' takes 4 numbers"},
      {"rect 1 2 3 4 5", "line 1: 'rect' takes 4 numbers"},
      {"rect 1 2 3 99999999", "line 1: 'rect' takes coordinates within a million pixels"},
      {"rect 1 2 3 99999999999999999999999", "line 1: 'rect' takes 4 numbers"},
      {"textcolor 0 0 256", "line 1: 'textcolor' takes colours of 0 to 255"},
      {"font 0 Arial", "line 1: 'font' takes a font size of 1 to 1000 points"},
      {"bkmode sometimes", "line 1: 'bkmode' takes opaque or transparent"},
      {"pen 3 0 0", "line 1: 'pen' takes none, or WIDTH R G B"},
      {"brush hatch 9 0 0 0", "line 1: 'brush' takes none, R G B, or hatch N R G B"},
      {"reset", "line 1: 'reset' takes FIELD=VALUE settings"},
      {"page now", "line 1: 'page' takes 0 numbers"},
      {"image 0 0 10 10", "line 1: 'image' takes 4 numbers and a text"},
  };
  for (const Case &c : cases) {
    std::vector<printdoc::Command> cmds;
    std::vector<std::string> errors;
    const bool ok = printdoc::Parse(c.line, &cmds, &errors);
    EXPECT_EQ(ok, !*c.error) << c.line;
    EXPECT_EQ(errors.empty() ? std::string() : errors[0], std::string(c.error)) << c.line;
  }
  std::vector<printdoc::Command> cmds;
  std::vector<std::string> errors;
  ASSERT_TRUE(printdoc::Parse("font 9 bold MS UI Gothic\ntext 1 2   spaced  text  \n", &cmds, &errors));
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].text, "MS UI Gothic");
  EXPECT_EQ(cmds[0].words, std::vector<std::string>{"bold"});
  EXPECT_EQ(cmds[1].text, "spaced  text");
  EXPECT_EQ(cmds[1].line, 2);
}

TEST(PrintdocParse, ArgumentsAndSettings) {
  struct Case {
    std::vector<std::string> args;
    const char *error; /* "" when they parse */
  } cases[] = {
      {{"doc.txt"}, ""},
      {{"--printer", "P", "--set", "orientation=landscape", "--set", "dpi=600", "-"}, ""},
      {{"--set", "color=mono", "--set", "duplex=vertical", "--set", "collate=on", "x"}, ""},
      {{"--preview", "/tmp/p", "x"}, ""},
      {{}, "no document (FILE or -)"},
      {{"--set", "colour=mono", "x"}, "bad setting 'colour=mono'"},
      {{"--set", "copies=many", "x"}, "bad setting 'copies=many'"},
      {{"--set", "copies=99999", "x"}, "bad setting 'copies=99999'"},
      {{"a", "b"}, "unexpected argument 'b'"},
      {{"--frobnicate", "x"}, "unexpected argument '--frobnicate'"},
  };
  for (const Case &c : cases) {
    printdoc::Options opt;
    std::string file, error;
    EXPECT_EQ(printdoc::ParseArgs(c.args, &opt, &file, &error), !*c.error) << error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(PrintdocParse, ABadDocumentPrintsNothing) {
  printdoc::Options opt;
  opt.printer = "No Such Printer";
  std::ostringstream out;
  EXPECT_EQ(printdoc::Print(opt, "text 1 2 fine\nbogus\nreset colour=red\n", out), 2);
  EXPECT_EQ(out.str(), "line 2: unknown command 'bogus'\n");
  std::ostringstream out2;
  EXPECT_EQ(printdoc::Print(opt, "text 1 2 fine\nreset colour=red\n", out2), 2);
  EXPECT_EQ(out2.str(), "line 2: bad setting 'colour=red'\n");
  std::ostringstream out3;
  EXPECT_EQ(printdoc::Print(opt, "text 1 2 fine\n", out3), 1) << "a printer that does not exist";
  EXPECT_EQ(out3.str().rfind("CreateDCW failed (error ", 0), 0u) << out3.str();
}

}  // namespace

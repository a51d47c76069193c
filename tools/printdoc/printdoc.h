/*
 * printdoc.h - prints a document of drawing commands through a printer
 * DC (CreateDC ... EndDoc), optionally drawing each page as a PNG
 * preview too.  The program tools/printdoc is a thin main around it; the
 * tests run it in their own process as well.
 *
 * A document is one command a line (the grammar is in README.md,
 * "Printing a document"): '#' starts a comment, blank lines are skipped,
 * numbers are decimal or 0x hexadecimal, coordinates are the printer's
 * device pixels, text is UTF-8 to the end of the line.  The whole
 * document is parsed before anything is printed.
 */
#ifndef TOOLS_PRINTDOC_H
#define TOOLS_PRINTDOC_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace printdoc {

/* One parsed command. */
struct Command {
  int line = 0;                  /* 1-based line of the document */
  std::string name;              /* the command word             */
  std::vector<long> numbers;     /* its numbers                  */
  std::vector<std::string> words; /* words (font flags, fields)  */
  std::string text;              /* text, face, path             */
};

/* Parses a document; false with "line N: ..." messages in *errors. */
bool Parse(const std::string &doc, std::vector<Command> *out, std::vector<std::string> *errors);

struct Options {
  std::string printer;               /* "" : the default printer           */
  std::vector<std::string> settings; /* --set field=value                  */
  std::string preview;               /* host folder for page PNGs, or ""   */
  std::string docName = "printdoc";  /* unless the document names itself   */
  /* With a preview: called with each page's preview DC (the page drawn,
   * `width` x `height` pixels) before it is written and freed. */
  std::function<void(int page, void *dc, int width, int height)> pageDone;
};

/* Parses the command line (argv without the program); the document's
 * file ("-": standard input) in *file.  False with a message. */
bool ParseArgs(const std::vector<std::string> &args, Options *opt, std::string *file, std::string *error);

/* Prints a document: "job N" after StartDoc and one line for every call
 * that failed, with its last error, on `out`.  Answers 0 when every call
 * succeeded, 1 when one failed, 2 for a document or setting that does not
 * parse (nothing printed then). */
int Print(const Options &opt, const std::string &doc, std::ostream &out);

}  // namespace printdoc

#endif /* TOOLS_PRINTDOC_H */

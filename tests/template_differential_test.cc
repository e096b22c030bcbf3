// The template path, which reads only the pairs that can take part straight
// from the data text, against the rules read literally on the whole field
// table, on random bodies and templates, with and without a field list, in
// both styles and on every decoder path.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decoder_paths.h"
#include "formdata/form_data.h"
#include "output/template.h"
#include "template_reference.h"
#include "test_files.h"

namespace {

// Pieces of which bodies are made: names that overlap one another, their
// escaped spellings, and every way in which the form syntax cuts a pair.
const char* const kBodyPieces[] = {
    "a",      "ab",  "b",   "abc", "Form_Name", "x",      "%61", "%41",
    "+",      " ",   "%20", "=",   "&",         "&&",     "%3D", "%3d",
    "%00",    "%26", "%2",  "%zz", "%",         "%C3%A9", "%1B", "%E2%80%AE",
    "%0D%0A", "%3C", "%22", "v",   "red",       "\r\n"};

// Pieces of which templates are made: the names as they decode, text, and
// markup that decides where names may stand.
const char* const kTemplatePieces[] = {
    "a",     "ab",         "b",
    "abc",   "Form_Name",  "x",
    " ",     "A",          "\xC3\xA9",
    "<p>",   "</p>",       "<a href=\"",
    "/",     "\">",        "<!-- a -->",
    "&amp;", "<b title='", "'>",
    "\r\n",  "a b",        "<script>a</script>"};

std::string random_text(std::mt19937& rng, const char* const* pieces,
                        std::size_t count, int most) {
  std::string text;
  const int length = std::uniform_int_distribution<int>(0, most)(rng);
  for (int i = 0; i < length; ++i)
    text +=
        pieces[std::uniform_int_distribution<std::size_t>(0, count - 1)(rng)];
  return text;
}

TEST(TemplateDifferential, MatchesTheFieldTableOnRandomForms) {
  std::mt19937 rng(26);
  const std::vector<const UrlDecoder*> all = available_decoders();
  const std::vector<std::string> list_names = {"a",         "ab", "b",  "abc",
                                               "Form_Name", "x",  "zz", ""};
  for (int round = 0; round < 4000; ++round) {
    // Long bodies too, whose runs of short pairs are read a window of
    // 64 bytes at a time.
    const std::string body = random_text(
        rng, kBodyPieces, std::size(kBodyPieces), round % 4 == 3 ? 160 : 24);
    const std::string text =
        random_text(rng, kTemplatePieces, std::size(kTemplatePieces), 16);
    TemplateOptions options;
    options.html_mode = round % 2 == 1;
    if (round % 3 == 0) {
      options.field_list.emplace();
      for (const std::string& name : list_names) {
        if (rng() % 2) options.field_list->push_back(name);
      }
    }
    const std::optional<std::string> expected =
        reference_document(text, parse_form_data(body), options);
    for (const UrlDecoder* decoder : all) {
      const TemplateFields fields = template_fields_from_data(
          form_data_text(body), *decoder, text, options.field_list);
      EXPECT_EQ(substitute_fields(text, fields, options), expected)
          << decoder_path_name(decoder->path) << " body: " << visible(body)
          << " template: " << visible(text);
    }
  }
}

TEST(TemplateDifferential, ManyShortPairsThatTakePartInARow) {
  // More pairs that get through the name filter, without a break, than the
  // window way holds before it hands them on, with values of every kind.
  std::string body = "Form_Name=row";
  for (int i = 0; i < 300; ++i) {
    body += "&a=" + std::to_string(i) + "&ab+=x+&b&a+b=+" +
            (i % 50 == 49 ? "&%61=%41" : "");
  }
  const std::string text = "a, ab, b and a b of Form_Name";
  for (const bool html : {false, true}) {
    TemplateOptions options;
    options.html_mode = html;
    const std::optional<std::string> expected =
        reference_document(text, parse_form_data(body), options);
    for (const UrlDecoder* decoder : available_decoders()) {
      EXPECT_EQ(substitute_fields(text,
                                  template_fields_from_data(body, *decoder,
                                                            text, std::nullopt),
                                  options),
                expected)
          << decoder_path_name(decoder->path);
    }
  }
}

TEST(TemplateDifferential, KeepsOnlyThePairsThatCanTakePart) {
  // A large form whose names the template mostly cannot hold: only those
  // it can, or that the list names, are kept, and each name once.
  std::string body = "Form_Name=order";
  for (int i = 0; i < 5000; ++i)
    body += "&field" + std::to_string(i) + "=v" + std::to_string(i);
  body += "&&&=x&colour=red&colour=blue";
  const std::string text = "field42 field4999 colour";
  const TemplateFields fields =
      template_fields_from_data(body, best_url_decoder(), text, std::nullopt);
  // The prefilter may let a few names through that do not occur; never one
  // that does occur stays out.
  EXPECT_LT(fields.names.size(), 100u);
  for (const char* name : {"field42", "field4999", "colour"}) {
    EXPECT_EQ(fields.index.count(name), 1u) << name;
  }
  EXPECT_EQ(fields.index.count(""), 0u);
  EXPECT_EQ(fields.values[fields.index.at("colour")], "red, blue");
  const TemplateFields listed =
      template_fields_from_data(body, best_url_decoder(), text,
                                std::vector<std::string>{"colour", "phone"});
  EXPECT_EQ(listed.names, (std::vector<std::string>{"colour", "phone"}));
  EXPECT_EQ(listed.values, (std::vector<std::string>{"red, blue", ""}));
}

}  // namespace

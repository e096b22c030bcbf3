// Where the names of fields may stand in an HTML template: a tokenizer that
// follows the browser's as far as the tokens go, and marks the bytes of the
// text regions in which a value put in stays text.
#ifndef MERVALE_OUTPUT_TEMPLATE_MARKUP_H_
#define MERVALE_OUTPUT_TEMPLATE_MARKUP_H_

#include <cstddef>
#include <string_view>
#include <vector>

// A quoted attribute value that holds a list of URLs (srcset, imagesrcset,
// ping, archive): the template's bytes [from, to), and whether commas
// separate its URLs as well as white space does (srcset, imagesrcset). A
// value put in there must not start a URL of its own.
struct UrlListValue {
  std::size_t from, to;
  bool commas;
};

// Where the names of fields may stand in a template, and the URL list
// values among those places (in the text's order; none outside HTML mode).
struct TemplateMarks {
  std::vector<bool> name_bytes;
  std::vector<UrlListValue> url_lists;
};

// name_bytes: for each byte of the template text `text` (taken whole),
// whether an occurrence of a name may cover it. Outside HTML mode every byte
// may. In HTML mode only bytes of text content and of quoted attribute values
// may; never those of a tag's name, an attribute's name, an unquoted value,
// a comment, a "<!...>" or "<?...>" declaration, or the contents of a
// script, style, xmp, iframe, noembed, noframes or noscript element; nor
// anything from a plaintext, svg, math, select or frameset start tag, or a
// script element holding "<!--", to the end, where the markup's reading
// hangs on more than the tokens. Text is cut further, so that no value can
// join the text beside it into markup: a character reference ("&" with the
// letters, digits and '#' behind it) and the byte after it, and a '<' that
// opens no tag (in title and textarea: any '<' with the letters and '/'
// behind it) and the byte after it, take no name; so a name never begins or
// ends inside a character reference. Attribute values that the browser runs
// or loads take no name either: those of "on..." handlers, "style" and
// "srcdoc". In a URL, read as the browser reads it (character references
// decoded, leading spaces and controls, tabs and line breaks dropped), a
// name may stand only behind its first '/', '?' or '#', or behind a first
// ':' that ends "http", "https", "mailto" or "tel", so that the template
// fixes the URL's scheme; and never at once behind a '/' that starts the
// URL or behind "http:" or "https:", where a value could name the host. That
// holds for the attributes that hold a URL (href, src, action and the like),
// for each URL of srcset, imagesrcset, ping and archive (and a URL whose scheme
// bars names bars them from the URLs behind it in the list), and for the URL of
// a meta element's content when the element has an http-equiv (a refresh). The
// walk is linear in the text.
TemplateMarks template_marks(std::string_view text, bool html_mode);

#endif  // MERVALE_OUTPUT_TEMPLATE_MARKUP_H_

// Where the names of fields may stand in an HTML template: a tokenizer that
// follows the browser's as far as the tokens go, and marks the bytes of the
// text regions in which a value put in stays text.
#ifndef MERVALE_OUTPUT_TEMPLATE_MARKUP_H_
#define MERVALE_OUTPUT_TEMPLATE_MARKUP_H_

#include <string_view>
#include <vector>

// For each byte of `template_text` up to its first NUL, whether an
// occurrence of a name may cover it. Outside HTML mode every byte may.
// In HTML mode only bytes of text content and of quoted attribute values
// may; never those of a tag's name, an attribute's name, an unquoted value,
// a comment, a "<!...>" or "<?...>" declaration, or the contents of a
// script, style, xmp, iframe, noembed, noframes or noscript element; nor
// anything from a plaintext, svg, math, select or frameset start tag, or a
// script element holding "<!--", to the end, where the markup's reading
// hangs on more than the tokens. Text is cut further, so that no value can
// join the text beside it into markup: a character reference ("&" with the
// letters, digits and '#' behind it) and the byte after it, and a '<' that
// opens no tag (in title and textarea: any '<' with the letters and '/'
// behind it) and the byte after it, take no name. Attribute values that the
// browser runs or loads take no name either: those of "on..." handlers,
// "style" and "srcdoc"; in attributes holding a URL, a name may stand only
// behind the first '/', '?' or '#' of the template's own value, or behind a
// first ':' that ends "http", "https", "mailto" or "tel", so that the
// template fixes the URL's scheme.
std::vector<bool> template_name_bytes(std::string_view template_text,
                                      bool html_mode);

#endif  // MERVALE_OUTPUT_TEMPLATE_MARKUP_H_

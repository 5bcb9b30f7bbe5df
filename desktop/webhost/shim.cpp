/*
 * Builds the script that gives a page window.__QUARVEL__. In the page, invoke posts a command with
 * the token and parses the reply's JSON text, and emit is itself such a command. Listeners stay in
 * a map on the page; _dispatch walks a copy of it, so a callback may remove listeners, and one
 * that throws does not stop the rest. The C++ side fills the token and label into the template.
 */
#include "desktop/webhost/shim.h"

namespace quarvel::desktop {
namespace {

// window.__QUARVEL__:
//   invoke(cmd, args) -> Promise   a program command or a "plugin:<group>|<op>"
//   listen(event, cb) -> Promise<unlisten>, once(event, cb), emit(event, payload)
//   label                          this window's label
constexpr std::string_view kShim = R"JS((() => {
  if (window.top !== window || window.location.origin !== "quarvel://app") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quarvel;
  if (!handler) return;
  const token = @TOKEN@;
  const label = @LABEL@;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  let next = 1;
  const invoke = (cmd, args) =>
    post({ token, cmd: String(cmd), args: args === undefined || args === null ? {} : args }).then(
      (text) => JSON.parse(text),
      (e) => {
        throw new Error(typeof e === "string" ? e : (e && e.message) || String(e));
      });
  const listen = (event, cb) => {
    const id = next++;
    listeners.set(id, { event: String(event), cb });
    return Promise.resolve(() => listeners.delete(id));
  };
  const once = (event, cb) => {
    let off = null;
    const p = listen(event, (e) => { if (off) off(); cb(e); });
    p.then((f) => { off = f; });
    return p;
  };
  const dispatch = (event, payload) => {
    for (const [id, l] of [...listeners]) {
      if (l.event !== event) continue;
      try { l.cb({ event, payload, id }); } catch (e) { console.error(e); }
    }
  };
  const emit = (event, payload) => invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload });
  const emitTo = (target, event, payload) =>
    invoke("plugin:event|emit_to", { target, event, payload: payload === undefined ? null : payload });
  Object.defineProperty(window, "__QUARVEL__", {
    value: Object.freeze({ invoke, listen, once, emit, emitTo, label, _dispatch: dispatch }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// Makes a quoted JavaScript literal. Quotes and backslashes are escaped, while control bytes are
// dropped: the input a"b plus a newline becomes "a\"b".
std::string js_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed, and would
    // be dropped as well.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

// Replaces the first match only, which is enough as each placeholder stands once in the template;
// without a match the text stays as it is.
void replace(std::string& s, std::string_view what, const std::string& with) {
  if (auto at = s.find(what); at != std::string::npos) s.replace(at, what.size(), with);
}

}  // namespace

std::string shim_source(std::string_view token, std::string_view label) {
  std::string s(kShim);
  // The placeholders stand unquoted in the template because js_string adds the quotes: the label
  // main gives const label = "main";
  replace(s, "@TOKEN@", js_string(token));
  replace(s, "@LABEL@", js_string(label));
  return s;
}

}  // namespace quarvel::desktop

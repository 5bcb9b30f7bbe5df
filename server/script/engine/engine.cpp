/*
 * Wraps a QuickJS runtime and its context for the rest of the program. A Frame owns both,
 * evaluates source, calls functions and builds values; a Value owns one counted reference and
 * points back to its Frame, so it must be gone before the Frame is. Natives registered with
 * set_function are entered through one trampoline, which finds their record by index, passes the
 * arguments as Args and turns the Reply into an engine value. When an engine call fails, the
 * exception waits in the context until take_exception_text turns it into the error string that
 * Frame methods return.
 */
#include "script/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "script/engine/quickjs_fast.h"

namespace quarvel::script::engine {

static_assert(sizeof(JSValue) == 16, "a value is kept in 16 bytes");
// Args::RawValue has to match JSValue in size and in where the tag sits, and the tag numbers must
// agree, or code reading arguments through it would take one type for another.
static_assert(sizeof(Args::RawValue) == sizeof(JSValue) && offsetof(JSValue, tag) == offsetof(Args::RawValue, tag));
static_assert(Args::kTagInt == JS_TAG_INT && Args::kTagFloat64 == JS_TAG_FLOAT64);

namespace {

// A Value stores its JSValue as plain bytes; these two view the bytes as the engine's type again.
JSValue& raw(unsigned char* p) { return *reinterpret_cast<JSValue*>(p); }
const JSValue& raw(const unsigned char* p) { return *reinterpret_cast<const JSValue*>(p); }
JSContext* cx(void* p) { return static_cast<JSContext*>(p); }

const JSValue* argv_of(const void* argv) { return static_cast<const JSValue*>(argv); }

}  // namespace

struct FrameAccess {
  // The trampoline every native goes through: the argument count rule, the
  // call, and the reply's conversion. Nothing thrown in C++ reaches the engine.
  static JSValue trampoline(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic);
  static Frame::NativeRecord* record(Frame& f, int i) { return f.natives_[static_cast<size_t>(i)].get(); }
  // Hands the reference to the caller. With frame_ null the Value's destructor frees nothing,
  // which matters when the value goes to an engine call that consumes it.
  static JSValue release(Value& v) {
    JSValue out = raw(v.raw_);
    v.frame_ = nullptr;
    return out;
  }
  // The opposite of release: the new Value takes over the reference without raising the count, so
  // the caller must not free it.
  static Value adopt(Frame& f, JSValue v) {
    Value out;
    out.frame_ = &f;
    raw(out.raw_) = v;
    return out;
  }
};

namespace {
// Takes ownership of a value the engine returned.
Value adopt(Frame& f, JSValue v) { return FrameAccess::adopt(f, v); }
}  // namespace

// The time runs from this call, not from the start of the script.
InterruptRule InterruptRule::with_deadline(std::chrono::milliseconds after) {
  InterruptRule r;
  r.deadline = std::chrono::steady_clock::now() + after;
  return r;
}

// True as soon as one source asks for a stop: a flag, the stop token, the shared deadline or the
// rule's own. Relaxed loads are enough because only the flag or number itself is read, with no
// other data depending on it.
bool InterruptRule::fired() const {
  for (const auto& f : flags)
    if (f && f->load(std::memory_order_relaxed)) return true;
  if (stop.stop_requested()) return true;
  if (shared_deadline) {
    const int64_t d = shared_deadline->load(std::memory_order_relaxed);
    // The shared deadline is in steady_now_ns time, with 0 for none, and is loaded anew at each
    // poll, so it can be moved while a script runs.
    if (d != 0 && steady_now_ns() > d) return true;
  }
  return deadline && std::chrono::steady_clock::now() > *deadline;
}

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The environment is read once, at the first call; later changes to it have no effect. The whole
// text must be a number from 1 to 999999999: "90" gives 90 seconds, while "90s", "0" or an empty
// text leave 600.
std::chrono::seconds decoder_step_limit() {
  static const std::chrono::seconds limit = [] {
    long long s = 600;
    if (const char* v = std::getenv("QUARVEL_DECODER_STEP_SECONDS")) {
      char* end = nullptr;
      const long long n = std::strtoll(v, &end, 10);
      if (end != v && *end == '\0' && n > 0 && n < 1'000'000'000) s = n;
    }
    return std::chrono::seconds(s);
  }();
  return limit;
}

// Read once, like the step limit, but in units of 2^20 bytes: "512" gives 536870912. The upper
// bound keeps the shift from overflowing on a 64-bit size_t, and also turns away "-1", which
// strtoull wraps to a huge number.
size_t script_memory_limit() {
  static const size_t limit = [] {
    size_t mb = 2048;
    if (const char* v = std::getenv("QUARVEL_SCRIPT_MEMORY_MB")) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v, &end, 10);
      if (end != v && *end == '\0' && n > 0 && n < (1ull << 30)) mb = static_cast<size_t>(n);
    }
    return mb << 20;
  }();
  return limit;
}

// Values.

Value::Value(const Value& o) : frame_(o.frame_) {
  std::memcpy(raw_, o.raw_, sizeof raw_);
  // The copied bytes are not a reference of their own until the count goes up. An empty Value has
  // no frame and nothing to count.
  if (frame_) raw(raw_) = JS_DupValue(cx(frame_->ctx_), raw(raw_));
}
Value& Value::operator=(const Value& o) {
  if (this != &o) {
    // Takes the new reference first and lets the move assignment drop the old one.
    Value copy(o);
    *this = std::move(copy);
  }
  return *this;
}
Value::Value(Value&& o) noexcept : frame_(o.frame_) {
  std::memcpy(raw_, o.raw_, sizeof raw_);
  // Leaves the source empty, so that the reference is freed once.
  o.frame_ = nullptr;
}
Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    // The old reference goes first. Without the self check, a move onto itself would free the very
    // value it keeps.
    if (frame_) JS_FreeValue(cx(frame_->ctx_), raw(raw_));
    frame_ = o.frame_;
    std::memcpy(raw_, o.raw_, sizeof raw_);
    o.frame_ = nullptr;
  }
  return *this;
}
Value::~Value() {
  if (frame_) JS_FreeValue(cx(frame_->ctx_), raw(raw_));
}
// An empty Value counts as undefined.
bool Value::is_undefined() const { return !frame_ || JS_IsUndefined(raw(raw_)); }
bool Value::is_nullish() const { return !frame_ || JS_IsUndefined(raw(raw_)) || JS_IsNull(raw(raw_)); }
bool Value::is_function() const { return frame_ && JS_IsFunction(cx(frame_->ctx_), raw(raw_)); }
bool Value::is_array() const { return frame_ && JS_IsArray(cx(frame_->ctx_), raw(raw_)) == 1; }
bool Value::is_exception() const { return frame_ && JS_IsException(raw(raw_)); }

// Arguments.

std::optional<double> Args::number_slow(int i) const {
  double d = 0;
  // The conversion can run script code, such as a valueOf, and can throw. An empty result means
  // the exception is pending in the context. The index is not checked here: it must be below the
  // argument count, which the trampoline ensures for the arguments a native declares.
  if (JS_ToFloat64(cx(frame_.ctx_), &d, argv_of(argv_)[i]) < 0) return std::nullopt;
  return d;
}
std::optional<int32_t> Args::int32(int i) const {
  int32_t v = 0;
  // Follows the language's ToInt32, which wraps modulo 2^32: 4294967297 becomes 1.
  if (JS_ToInt32(cx(frame_.ctx_), &v, argv_of(argv_)[i]) < 0) return std::nullopt;
  return v;
}
std::optional<int64_t> Args::int64_slow(int i) const {
  const JSValue& v = argv_of(argv_)[i];
  const int tag = JS_VALUE_GET_TAG(v);
  if (tag == JS_TAG_INT) return JS_VALUE_GET_INT(v);
  double d = 0;
  if (JS_TAG_IS_FLOAT64(tag)) d = JS_VALUE_GET_FLOAT64(v);
  else if (JS_ToFloat64(cx(frame_.ctx_), &d, v) < 0) return std::nullopt;
  // Saturating, NaN as 0, like the language's own integer conversions.
  if (d != d) return 0;
  // The constant is 2^63, one more than INT64_MAX. Casting a double of that size or larger would
  // be undefined, so both ends are caught before the cast; fractions are cut towards zero.
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}
std::optional<std::string> Args::string(int i) const {
  const uint8_t* chars = nullptr;
  uint32_t n = 0;
  if (quarvel_narrow_chars(argv_of(argv_)[i], &chars, &n)) {
    // A string of one byte a character, read in place: ASCII as it is (its
    // bytes looked at eight at a time), the rest of Latin-1 in two bytes of
    // UTF-8, as the engine's conversion writes it.
    uint64_t bits = 0;
    uint32_t k = 0;
    for (; k + 8 <= n; k += 8) {
      uint64_t w;
      std::memcpy(&w, chars + k, 8);
      bits |= w;
    }
    for (; k < n; ++k) bits |= chars[k];
    // The mask tests the top bit of each of the eight bytes. Leftover bytes were merged into the
    // lowest byte, which it covers as well.
    if (!(bits & 0x8080808080808080ull)) return std::string(reinterpret_cast<const char*>(chars), n);
    std::string out;
    // Two bytes a character is the most this form can need, so the string does not grow in the
    // loop.
    out.reserve(2 * size_t{n});
    for (k = 0; k < n; ++k) {
      const uint8_t c = chars[k];
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        // For example 0xE9 becomes 0xC3 0xA9: the top two bits go into the first byte and the low
        // six into the second.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  }
  size_t len = 0;
  // Other strings, and values that are not strings, go through the engine's conversion, which may
  // run a toString and throw. The length is kept so that a zero character inside the text does not
  // cut it short.
  const char* s = JS_ToCStringLen(cx(frame_.ctx_), &len, argv_of(argv_)[i]);
  if (!s) return std::nullopt;
  std::string out(s, len);
  JS_FreeCString(cx(frame_.ctx_), s);
  return out;
}
// JS_ToBool gives a negative number on an exception, which reads as false here.
bool Args::boolean(int i) const { return JS_ToBool(cx(frame_.ctx_), argv_of(argv_)[i]) > 0; }
bool Args::is_nullish(int i) const {
  // A missing argument counts as nullish, while the type checks below answer false for it, so
  // optional arguments can be tested without looking at the count.
  if (i >= argc_) return true;
  const JSValue& v = argv_of(argv_)[i];
  return JS_IsUndefined(v) || JS_IsNull(v);
}
bool Args::is_number(int i) const { return i < argc_ && JS_IsNumber(argv_of(argv_)[i]); }
bool Args::is_string(int i) const { return i < argc_ && JS_IsString(argv_of(argv_)[i]); }
bool Args::is_bool(int i) const { return i < argc_ && JS_IsBool(argv_of(argv_)[i]); }
Value Args::value(int i) const {
  Value v;
  v.frame_ = &frame_;
  // The argument belongs to the engine's caller, so a Value that may outlive the call needs a
  // reference of its own.
  raw(v.raw_) = JS_DupValue(cx(frame_.ctx_), argv_of(argv_)[i]);
  return v;
}

// The frame.

struct Frame::NativeRecord {
  NativeFn fn;
  // The fewest arguments a call may pass; any beyond it still reach the native through Args.
  int arity;
};

namespace {

int on_interrupt(JSRuntime*, void* opaque) {
  // A nonzero answer makes the engine abort the running script with an error the script cannot
  // catch.
  return static_cast<const InterruptRule*>(opaque)->fired() ? 1 : 0;
}

}  // namespace




// The magic number is the index of the native's record in natives_, given by set_function, and the
// Frame comes from the context's opaque pointer. The record pointer stays good during the call
// even if the native registers more functions, since natives_ holds records by pointer.
JSValue FrameAccess::trampoline(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
  auto* frame = static_cast<Frame*>(JS_GetContextOpaque(ctx));
  auto* rec = record(*frame, magic);
  if (argc < rec->arity) {
    const std::string m = fmt::format("Error calling function with {} argument(s) while {} where expected", argc, rec->arity);
    // The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
    // The same holds for the other throws here.
    return JS_ThrowTypeError(ctx, "%s", m.c_str());
  }
  try {
    Args args(*frame, argc, argv);
    Reply r = rec->fn(args);
    switch (r.kind_) {
      case Reply::Kind::undefined: return JS_UNDEFINED;
      case Reply::Kind::boolean: return JS_NewBool(ctx, r.b_);
      case Reply::Kind::int32: return JS_NewInt32(ctx, r.i_);
      case Reply::Kind::number: return JS_NewFloat64(ctx, r.d_);
      case Reply::Kind::string: return JS_NewStringLen(ctx, r.s_.data(), r.s_.size());
      // The reference moves from the reply to the engine. An empty Value becomes undefined.
      case Reply::Kind::value: return r.v_ ? FrameAccess::release(r.v_) : JS_UNDEFINED;
      // The exception itself is already pending in the context, put there by throw_error or by a
      // conversion that failed.
      case Reply::Kind::exception: return JS_EXCEPTION;
    }
  } catch (const std::bad_alloc&) {
    // An allocation failure in a native looks to the script like the engine's own. This handler
    // stands first because bad_alloc is also a std::exception.
    return JS_ThrowOutOfMemory(ctx);
  } catch (const std::exception& e) {
    return JS_ThrowInternalError(ctx, "%s", e.what());
  }
  return JS_UNDEFINED;
}

// The order matters: the heap exists before the runtime that allocates from it, the rule is in its
// final place before the handler gets its address, and the limit is set before the context so that
// the context's memory counts too. A limit of 0 sets none. On failure the half-built Frame is
// destroyed, and its destructor skips whatever was not made.
Result<std::unique_ptr<Frame>, std::string> Frame::create(InterruptRule rule, size_t memory_limit) {
  std::unique_ptr<Frame> f(new Frame());
  f->rule_ = std::move(rule);
  f->heap_ = std::make_unique<SmallHeap>();
  JSRuntime* rt = JS_NewRuntime2(SmallHeap::functions(), f->heap_.get());
  if (!rt) return err(std::string("Allocation failed while creating object"));
  f->rt_ = rt;
  f->memory_limit_ = memory_limit;
  if (memory_limit) JS_SetMemoryLimit(rt, memory_limit);
  JS_SetInterruptHandler(rt, on_interrupt, &f->rule_);
  JSContext* ctx = JS_NewContext(rt);
  if (!ctx) return err(std::string("Allocation failed while creating object"));
  f->ctx_ = ctx;
  JS_SetContextOpaque(ctx, f.get());
  return f;
}

Frame::~Frame() {
  layouts_.clear();  // their values belong to the context
  partial_layout_.reset();
  if (ctx_) {
    // Atoms are freed through the context, then the context goes, then the runtime. The heap is a
    // member and outlives this body, which it must, as freeing the runtime still returns memory to
    // it.
    for (const auto& [k, a] : atoms_) JS_FreeAtom(cx(ctx_), a);
    JS_FreeContext(cx(ctx_));
  }
  if (rt_) JS_FreeRuntime(static_cast<JSRuntime*>(rt_));
}

// The engine judges stack overflow by distance from a recorded stack top, so this has to be called
// when the Frame is next used on a different thread.
void Frame::update_stack_top() { JS_UpdateStackTop(static_cast<JSRuntime*>(rt_)); }
bool Frame::interrupted() const { return rule_.fired(); }

Value Frame::global() { return adopt(*this, JS_GetGlobalObject(cx(ctx_))); }
Value Frame::new_object() { return adopt(*this, JS_NewObject(cx(ctx_))); }
Value Frame::new_array() { return adopt(*this, JS_NewArray(cx(ctx_))); }
Value Frame::number(double v) { return adopt(*this, JS_NewFloat64(cx(ctx_), v)); }
Value Frame::int32(int32_t v) { return adopt(*this, JS_NewInt32(cx(ctx_), v)); }
Value Frame::boolean(bool b) { return adopt(*this, JS_NewBool(cx(ctx_), b)); }
Value Frame::string(std::string_view s) { return adopt(*this, JS_NewStringLen(cx(ctx_), s.data(), s.size())); }

// Whole numbers in int32 range use the engine's integer form. Larger ones become doubles, exact up
// to 2^53 in size.
Value Frame::integer(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return adopt(*this, JS_NewInt32(cx(ctx_), static_cast<int32_t>(v)));
  return adopt(*this, JS_NewFloat64(cx(ctx_), static_cast<double>(v)));
}

uint32_t Frame::atom(const char* key) {
  for (const auto& [k, a] : atoms_)
    if (k == key) return a;
  const JSAtom a = JS_NewAtom(cx(ctx_), key);
  // Cached atoms are held until the Frame is destroyed. A failed one is not stored, so the next
  // call tries again.
  if (a != JS_ATOM_NULL) atoms_.emplace_back(key, a);
  return a;
}

// Finds or builds the record for a key list, in which order counts: {a, b} and {b, a} are two
// layouts. Null means an atom could not be made and an exception is pending. A whole layout stays
// at its address for the Frame's life, since layouts_ holds pointers.
const Frame::Layout* Frame::layout(std::span<const char* const> keys) {
  for (const auto& l : layouts_)
    if (l->keys.size() == keys.size() && std::equal(keys.begin(), keys.end(), l->keys.begin())) return l.get();
  auto l = std::make_unique<Layout>();
  JSContext* c = cx(ctx_);
  for (const char* k : keys) {
    const uint32_t a = atom(k);
    if (a == JS_ATOM_NULL) return nullptr;
    l->keys.push_back(k);
    l->atoms.push_back(a);
  }
  // Without all its keepers a layout makes its objects a property at a time.
  for (size_t k = 0; k <= l->atoms.size(); ++k) {
    JSValue keeper = JS_NewObject(c);
    bool whole = !JS_IsException(keeper);
    for (size_t i = 0; whole && i < k; ++i)
      whole = JS_DefinePropertyValue(c, keeper, l->atoms[i], JS_UNDEFINED, JS_PROP_C_W_E) >= 0;
    if (!whole) {
      JS_FreeValue(c, keeper);
      // The error is dropped because the caller can still build its object without keepers. The
      // partial layout is left out of layouts_, so the next call tries afresh; its pointer is good
      // only until another partial one replaces it.
      JS_FreeValue(c, JS_GetException(c));
      partial_layout_ = std::move(l);
      return partial_layout_.get();
    }
    l->keepers.push_back(adopt(*this, keeper));
  }
  layouts_.push_back(std::move(l));
  return layouts_.back().get();
}

Value Frame::object(std::initializer_list<std::pair<const char*, Value>> props) {
  JSContext* c = cx(ctx_);
  const char* keys[16];
  // The key and value buffers below have room for 16.
  if (props.size() > std::size(keys)) return adopt(*this, JS_ThrowRangeError(c, "too many properties"));
  size_t n = 0;
  for (const auto& p : props) keys[n++] = p.first;
  const Layout* l = layout(std::span<const char* const>(keys, n));
  if (!l) return adopt(*this, JS_EXCEPTION);
  if (l->keepers.size() == n + 1) {
    JSValue vals[16];
    size_t k = 0;
    // The properties keep their own references, so each value is duplicated for the new object.
    // The duplicates are not freed here, as the object takes them over.
    for (const auto& p : props) vals[k++] = p.second ? JS_DupValue(c, raw(p.second.raw_)) : JS_UNDEFINED;
    return adopt(*this, quarvel_object_like(c, raw(l->keepers.back().raw_), vals, static_cast<int>(n)));
  }
  JSValue obj = JS_NewObject(c);
  if (JS_IsException(obj)) return adopt(*this, obj);
  size_t i = 0;
  for (const auto& [key, v] : props) {
    JSValue val = v ? JS_DupValue(c, raw(v.raw_)) : JS_UNDEFINED;
    // JS_DefinePropertyValue consumes the value even when it fails, so only the object is left to
    // free.
    if (JS_DefinePropertyValue(c, obj, l->atoms[i++], val, JS_PROP_C_W_E) < 0) {
      JS_FreeValue(c, obj);
      return adopt(*this, JS_EXCEPTION);
    }
  }
  return adopt(*this, obj);
}

Value Frame::int_object(std::initializer_list<const char*> keys, std::initializer_list<int64_t> values) {
  JSContext* c = cx(ctx_);
  const Layout* l = layout(std::span<const char* const>(keys.begin(), keys.size()));
  if (!l) return adopt(*this, JS_EXCEPTION);
  // The quick way needs a whole layout, one value for each key and no more than 16 of them.
  // Anything else is built a property at a time below.
  if (l->keepers.size() == keys.size() + 1 && values.size() == keys.size() && keys.size() <= 16) {
    JSValue vals[16];
    size_t k = 0;
    for (const int64_t v : values)
      vals[k++] = (v >= INT32_MIN && v <= INT32_MAX) ? JS_NewInt32(c, static_cast<int32_t>(v))
                                                     : JS_NewFloat64(c, static_cast<double>(v));
    return adopt(*this, quarvel_object_like(c, raw(l->keepers.back().raw_), vals, static_cast<int>(k)));
  }
  JSValue obj = JS_NewObject(c);
  if (JS_IsException(obj)) return adopt(*this, obj);
  size_t i = 0;
  for (const int64_t v : values) {
    // Values beyond the last key are ignored; with fewer values than keys, the remaining keys are
    // left off the object.
    if (i >= l->atoms.size()) break;
    JSValue n = (v >= INT32_MIN && v <= INT32_MAX) ? JS_NewInt32(c, static_cast<int32_t>(v))
                                                   : JS_NewFloat64(c, static_cast<double>(v));
    if (JS_DefinePropertyValue(c, obj, l->atoms[i++], n, JS_PROP_C_W_E) < 0) {
      JS_FreeValue(c, obj);
      return adopt(*this, JS_EXCEPTION);
    }
  }
  return adopt(*this, obj);
}

namespace {

// A JS array made at its final size; short lists stay on the stack.
template <class T, class ToJs>
JSValue array_of(JSContext* c, std::span<const T> values, ToJs to_js) {
  JSValue small[64];
  std::vector<JSValue> big;
  if (values.size() > std::size(small)) big.resize(values.size());
  // big stays empty for up to 64 values, and that is what picks the stack buffer.
  JSValue* vals = big.empty() ? small : big.data();
  size_t k = 0;
  for (const T v : values) vals[k++] = to_js(v);
  return quarvel_array_of(c, vals, static_cast<uint32_t>(k));
}

}  // namespace

Value Frame::int_array(std::span<const int64_t> values) {
  JSContext* c = cx(ctx_);
  return adopt(*this, array_of(c, values, [c](int64_t v) {
                 return (v >= INT32_MIN && v <= INT32_MAX) ? JS_NewInt32(c, static_cast<int32_t>(v))
                                                           : JS_NewFloat64(c, static_cast<double>(v));
               }));
}

Result<void, std::string> Frame::set(Value& obj, const char* name, Value v) {
  // The engine call consumes the value whether or not it succeeds, so it is released first and not
  // freed on the error path.
  JSValue val = v ? FrameAccess::release(v) : JS_UNDEFINED;
  if (JS_SetPropertyStr(cx(ctx_), raw(obj.raw_), name, val) < 0) return err(take_exception_text());
  return {};
}

Result<void, std::string> Frame::set_index(Value& arr, uint32_t index, Value v) {
  JSValue val = v ? FrameAccess::release(v) : JS_UNDEFINED;
  if (JS_SetPropertyUint32(cx(ctx_), raw(arr.raw_), index, val) < 0) return err(take_exception_text());
  return {};
}

Result<void, std::string> Frame::set_function(Value& obj, const char* name, int arity, NativeFn fn) {
  // The index becomes the function's magic number, by which the trampoline finds the record.
  // Records must therefore not be removed or reordered while the context lives.
  const int index = static_cast<int>(natives_.size());
  natives_.push_back(std::make_unique<NativeRecord>(NativeRecord{std::move(fn), arity}));
  JSValue f = JS_NewCFunctionMagic(cx(ctx_), FrameAccess::trampoline, name, arity, JS_CFUNC_generic_magic, index);
  if (JS_IsException(f)) return err(take_exception_text());
  return set(obj, name, adopt(*this, f));
}

Value Frame::get_index(const Value& arr, uint32_t index) {
  // A failed read comes back as a Value for which is_exception holds, with the error pending; get
  // does the same.
  return adopt(*this, JS_GetPropertyUint32(cx(ctx_), raw(arr.raw_), index));
}

Value Frame::number_array(std::span<const double> values) {
  JSContext* c = cx(ctx_);
  return adopt(*this, array_of(c, values, [c](double v) {
                 // Whole numbers in int32 range become integers: 3.0 is stored as 3, while 2.5 and
                 // 3e9 stay doubles. NaN fails the comparisons and stays a double, so the cast
                 // sees only values that fit.
                 return (v >= -2147483648.0 && v <= 2147483647.0 && v == std::floor(v))
                            ? JS_NewInt32(c, static_cast<int32_t>(v))
                            : JS_NewFloat64(c, v);
               }));
}

Value Frame::get(const Value& obj, const char* name) {
  return adopt(*this, JS_GetPropertyStr(cx(ctx_), raw(obj.raw_), name));
}

Result<void, std::string> Frame::eval(std::string_view source, bool strict) {
  const std::string text(source);  // the engine wants a terminating zero
  const int flags = JS_EVAL_TYPE_GLOBAL | (strict ? JS_EVAL_FLAG_STRICT : 0);
  JSValue r = JS_Eval(cx(ctx_), text.c_str(), text.size(), "eval_script", flags);
  if (JS_IsException(r)) return err(take_exception_text());
  JS_FreeValue(cx(ctx_), r);
  return {};
}

// Looks on the global object, so a function declared with function or var is found, but one bound
// with let or const is not.
bool Frame::has_function(const char* name) {
  JSContext* c = cx(ctx_);
  JSValue g = JS_GetGlobalObject(c);
  JSValue v = JS_GetPropertyStr(c, g, name);
  JS_FreeValue(c, g);
  if (JS_IsException(v)) {
    // Reading the property can throw; the error is taken out and dropped so that it does not turn
    // up in a later call.
    JS_FreeValue(c, JS_GetException(c));
    return false;
  }
  const bool is_fn = JS_IsFunction(c, v);
  JS_FreeValue(c, v);
  return is_fn;
}

namespace {
const char* type_name(JSContext* c, JSValueConst v) {
  switch (JS_VALUE_GET_TAG(v)) {
    case JS_TAG_UNDEFINED: return "undefined";
    case JS_TAG_NULL: return "null";
    case JS_TAG_BOOL: return "boolean";
    case JS_TAG_INT:
    case JS_TAG_FLOAT64: return "number";
    case JS_TAG_STRING: return "string";
    case JS_TAG_SYMBOL: return "symbol";
    case JS_TAG_OBJECT: return JS_IsFunction(c, v) ? "function" : "object";
    default: return "value";
  }
}
}  // namespace

Result<Value, std::string> Frame::call(const Value& fn, std::span<Value> args) {
  JSContext* c = cx(ctx_);
  if (!fn.is_function())
    return err(fmt::format("Error converting from js '{}' into type '{}'", type_name(c, raw(fn.raw_)), "function"));
  std::vector<JSValue> argv;
  argv.reserve(args.size());
  // The arguments are lent, not handed over: JS_Call leaves their references alone and the
  // caller's Values still free them.
  for (auto& a : args) argv.push_back(a ? raw(a.raw_) : JS_UNDEFINED);
  JSValue r = JS_Call(c, raw(fn.raw_), JS_UNDEFINED, static_cast<int>(argv.size()), argv.data());
  if (JS_IsException(r)) return err(take_exception_text());
  return adopt(*this, r);
}

Result<Value, std::string> Frame::call_global(const char* name, std::span<Value> args) {
  Value g = global();
  Value fn = get(g, name);
  // A lookup that threw has to be reported with its own text, before call would turn it into a
  // type error.
  if (JS_IsException(raw(fn.raw_))) {
    fn.frame_ = nullptr;
    return err(take_exception_text());
  }
  return call(fn, args);
}

Result<std::string, std::string> Frame::to_string(const Value& v) {
  size_t len = 0;
  const char* s = JS_ToCStringLen(cx(ctx_), &len, raw(v.raw_));
  if (!s) return err(take_exception_text());
  std::string out(s, len);
  JS_FreeCString(cx(ctx_), s);
  return out;
}

Result<double, std::string> Frame::to_number(const Value& v) {
  double d = 0;
  if (JS_ToFloat64(cx(ctx_), &d, raw(v.raw_)) < 0) return err(take_exception_text());
  return d;
}

Result<void, std::string> Frame::numbers_of(const Value& arr, uint32_t n, std::vector<double>& out, uint32_t from) {
  // Reads the elements from..n-1: with n 10 and from 4 that is six numbers. When from reaches n,
  // out is just emptied.
  return numbers_at(arr, from, 1, n > from ? n - from : 0, out);
}

Result<double, std::string> Frame::number_at(const Value& arr, uint32_t index) {
  JSValue* elements = nullptr;
  uint32_t count = 0;
  // A plain number in a dense array is read in place, with no reference to count. Holes, other
  // types and indexes past the end take the engine's ordinary lookup and conversion, which may run
  // script code.
  if (quarvel_dense_elements(cx(ctx_), raw(arr.raw_), &elements, &count) && index < count) {
    const JSValue e = elements[index];
    if (JS_VALUE_GET_TAG(e) == JS_TAG_INT) return static_cast<double>(JS_VALUE_GET_INT(e));
    if (JS_VALUE_GET_TAG(e) == JS_TAG_FLOAT64) return JS_VALUE_GET_FLOAT64(e);
  }
  return to_number(get_index(arr, index));
}

Result<void, std::string> Frame::numbers_at(const Value& arr, double from, double step, uint32_t count,
                                            std::vector<double>& out) {
  JSContext* c = cx(ctx_);
  out.clear();
  out.reserve(count);
  JSValue* elements = nullptr;
  uint32_t dense_count = 0;
  bool dense = quarvel_dense_elements(c, raw(arr.raw_), &elements, &dense_count);
  for (uint32_t i = 0; i < count; ++i) {
    // Positions are worked out from i each time, so rounding does not add up, and fractions are
    // cut: from 10 with step 2.5 reads 10, 12, 15, 17. Each position must lie within uint32_t
    // range for the cast to be defined.
    const auto k = static_cast<uint32_t>(from + i * step);
    if (dense && k < dense_count) {
      const JSValue e = elements[k];
      if (JS_VALUE_GET_TAG(e) == JS_TAG_INT) {
        out.push_back(JS_VALUE_GET_INT(e));
        continue;
      }
      if (JS_VALUE_GET_TAG(e) == JS_TAG_FLOAT64) {
        out.push_back(JS_VALUE_GET_FLOAT64(e));
        continue;
      }
    }
    auto v = to_number(get_index(arr, k));
    // On an error, out keeps the numbers read so far.
    if (!v) return err(std::move(v.error()));
    out.push_back(*v);
    // The conversion may have run script code that changed the array.
    dense = quarvel_dense_elements(c, raw(arr.raw_), &elements, &dense_count);
  }
  return {};
}

Result<double, std::string> Frame::array_length(const Value& arr) {
  if (!arr.is_array()) return err(std::string("Error converting from js 'object' into type 'array'"));
  return to_number(get(arr, "length"));
}

Reply Frame::throw_error(std::string_view message) {
  const std::string m(message);
  // Leaves the exception pending and returns the reply that tells the trampoline so. The native
  // has to return this reply for the script to see the error.
  JS_ThrowTypeError(cx(ctx_), "%s", m.c_str());
  return Reply::exception();
}

namespace {
// A property converted with the string conversion; empty when it is
// undefined, null or cannot be converted.
std::string text_property(JSContext* c, JSValueConst obj, const char* name) {
  JSValue v = JS_GetPropertyStr(c, obj, name);
  std::string out;
  if (JS_IsException(v)) {
    // Both the read and the string conversion can run script code and throw. Such an error is
    // dropped, so that reading one error's text does not leave another pending.
    JS_FreeValue(c, JS_GetException(c));
    return out;
  }
  if (!JS_IsUndefined(v) && !JS_IsNull(v)) {
    size_t len = 0;
    if (const char* s = JS_ToCStringLen(c, &len, v)) {
      out.assign(s, len);
      JS_FreeCString(c, s);
    } else {
      JS_FreeValue(c, JS_GetException(c));
    }
  }
  JS_FreeValue(c, v);
  return out;
}
}  // namespace

std::string Frame::take_exception_text() {
  JSContext* c = cx(ctx_);
  // A run that hit its memory limit still gets its text: the limit is
  // lifted while the text is read.
  auto* rt = static_cast<JSRuntime*>(rt_);
  if (memory_limit_) JS_SetMemoryLimit(rt, static_cast<size_t>(-1));
  // This also clears the pending exception, so the context can be used again afterwards.
  JSValue e = JS_GetException(c);
  std::string out;
  if (JS_IsError(c, e)) {
    out = text_property(c, e, "message");
    const std::string stack = text_property(c, e, "stack");
    // The message comes first and the stack follows on the next line.
    if (!stack.empty()) out = fmt::format("{}\n{}", out, stack);
    // An error made while out of memory may have got neither.
    if (out.empty()) out = "unknown script exception";
  } else if (JS_IsString(e)) {
    size_t len = 0;
    if (const char* s = JS_ToCStringLen(c, &len, e)) {
      out.assign(s, len);
      JS_FreeCString(c, s);
    }
  } else {
    // Anything thrown that is neither an error nor a string, such as a number, gets this fixed
    // text.
    out = "unknown script exception";
  }
  JS_FreeValue(c, e);
  if (memory_limit_) {
    // Garbage is collected before the limit returns, to bring memory use back down after a run
    // that hit it.
    JS_RunGC(rt);
    JS_SetMemoryLimit(rt, memory_limit_);
  }
  return out;
}

}  // namespace quarvel::script::engine

#include "script/engine/engine.h"
#include "script/engine/memory_budget.h"
#include "script/engine/native_args.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quarvel::script::engine {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Frame> frame(InterruptRule rule = {}, size_t limit = 0) {
  auto f = Frame::create(std::move(rule), limit);
  EXPECT_TRUE(f.has_value());
  return std::move(f).value();
}

TEST(Engine, NativeFunctionsSeeTheirArgumentsAndArity) {
  auto f = frame();
  auto g = f->global();
  ASSERT_TRUE(f->set_function(g, "add", 2, [](const Args& a) {
    auto x = a.number(0);
    auto y = a.number(1);
    if (!x || !y) return Reply::exception();
    return Reply::number(*x + *y);
  }));
  ASSERT_TRUE(f->eval("var r = add(2, '3', 99);", false));
  auto r = f->get(g, "r");
  EXPECT_EQ(f->to_string(r).value(), "5");
  auto fail = f->eval("add(1)", false);
  ASSERT_FALSE(fail);
  EXPECT_EQ(fail.error().substr(0, fail.error().find('\n')),
            "Error calling function with 1 argument(s) while 2 where expected");
  auto len = f->eval("if (add.length !== 2) throw 'length ' + add.length;", false);
  EXPECT_TRUE(len) << len.error();
}

// Arguments are converted in order, and a conversion that throws ends the
// call before the later ones run (their valueOf would be script code).
TEST(Engine, TypedNativesReadTheirArgumentsInOrder) {
  auto f = frame();
  auto g = f->global();
  ASSERT_TRUE(f->set_function(g, "pack", 3, native([](const Args& a, std::string s, int32_t i, double d) {
    return Reply::string(s + "|" + std::to_string(i) + "|" + std::to_string(d) + "|" + std::to_string(a.count()));
  })));
  ASSERT_TRUE(f->eval(R"(
    var seen = [];
    function arg(v) { return { valueOf() { seen.push(v); return v; }, toString() { seen.push(v); return 'x' + v; } }; }
    var r = pack(arg(1), arg(2), 2.5);
    var caught = '';
    try { pack(arg(3), { valueOf() { throw 'no'; } }, arg(4)); } catch (e) { caught = e; }
  )", false));
  EXPECT_EQ(f->to_string(f->get(g, "r")).value(), "x1|2|2.500000|3");
  EXPECT_EQ(f->to_string(f->get(g, "caught")).value(), "no");
  EXPECT_EQ(f->to_string(f->get(g, "seen")).value(), "1,2,3");
}

// A string argument arrives as UTF-8 however the engine holds it: one byte
// a character (ASCII, or Latin-1 beyond it) or two; other values by their
// string conversion.
TEST(Engine, StringArgumentsArriveAsUtf8) {
  auto f = frame();
  auto g = f->global();
  ASSERT_TRUE(f->set_function(g, "bytes", 1, native([](std::string s) {
    std::string hex;
    for (const unsigned char c : s) hex += fmt::format("{:02x}", c);
    return Reply::string(hex);
  })));
  ASSERT_TRUE(f->eval(R"(
    var r = [bytes('abc'), bytes('\u00e9\u00ff x'), bytes('a\u2026'), bytes(''), bytes(12), bytes('\u00e9' + 'z')].join('/');
  )", false));
  EXPECT_EQ(f->to_string(f->get(g, "r")).value(), "616263/c3a9c3bf2078/61e280a6//3132/c3a97a");
}

// A table's arity is its required parameters: the engine refuses a call
// with fewer, and an optional one is left out only when the call passes
// fewer arguments (an undefined one is converted).
TEST(Engine, NativesFromRowsTakeTheirArityFromTheirParameters) {
  auto f = frame();
  auto g = f->global();
  ASSERT_TRUE(register_natives(
      *f, g,
      {row("tail", [](double x, std::optional<std::string> s) { return Reply::string(std::to_string(x) + (s ? "|" + *s : "")); }),
       row("count", [](const Args& a) { return Reply::int32(a.count()); }),
       row("later", [](const Args& a, int32_t n, Later<std::string> s) {
         if (n < 0) return a.frame().throw_error("negative");
         auto t = s.read();
         if (!t) return Reply::exception();
         return Reply::string(*t);
       })}));
  struct Case {
    const char* source;
    const char* result;  // the value, or the first line of the error
  } cases[] = {
      {"tail.length", "1"},
      {"count.length", "0"},
      {"later.length", "2"},
      {"tail(1)", "1.000000"},
      {"tail(1, undefined)", "1.000000|undefined"},
      {"tail(1, 'a', 'b')", "1.000000|a"},
      {"tail()", "Error calling function with 0 argument(s) while 1 where expected"},
      {"count(1, 2, 3)", "3"},
      {"later(1, 'x')", "x"},
      {"later(1)", "Error calling function with 1 argument(s) while 2 where expected"},
      // The check before it: the argument's conversion does not run.
      {"later(-1, { toString() { throw 'read'; } })", "negative"},
      {"later(1, { toString() { throw 'read'; } })", "read"},
  };
  for (const auto& c : cases) {
    auto r = f->eval(std::string("var out = String(") + c.source + ");", false);
    std::string got = r ? f->to_string(f->get(g, "out")).value() : r.error().substr(0, r.error().find('\n'));
    EXPECT_EQ(got, c.result) << c.source;
  }
}

TEST(Engine, ExceptionTexts) {
  struct Case {
    const char* source;
    std::string text;  // the first line
  } cases[] = {
      {"throw 'plain'", "plain"},
      {"throw 42", "unknown script exception"},
      {"throw {a: 1}", "unknown script exception"},
      {"throw new Error('boom')", "boom"},
      {"var e = new Error('x'); e.message = 42; throw e", "42"},
      {"var e = new Error('x'); e.stack = ''; throw e", "x"},
      {"var e = new Error(''); e.stack = ''; throw e", "unknown script exception"},
  };
  for (const auto& c : cases) {
    auto f = frame();
    auto r = f->eval(c.source, false);
    ASSERT_FALSE(r) << c.source;
    EXPECT_EQ(r.error().substr(0, r.error().find('\n')), c.text) << c.source;
  }
  auto f = frame();
  auto r = f->eval("\n\nthrow new Error('boom')", false);
  EXPECT_NE(r.error().find("eval_script:3"), std::string::npos) << r.error();
}

TEST(Engine, CallingSomethingThatIsNotAFunction) {
  auto f = frame();
  auto r = f->call_global("missing", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Error converting from js 'undefined' into type 'function'");
  EXPECT_FALSE(f->has_function("missing"));
  ASSERT_TRUE(f->eval("function here() { return 7 }", false));
  EXPECT_TRUE(f->has_function("here"));
}

// A flag set from another thread stops an endless loop, plain JS and
// regular-expression matching alike, and the script cannot catch it.
TEST(Engine, AbortFlagStopsLoopsAndRegexpMatching) {
  const char* sources[] = {
      "for (;;) {}",
      "for (;;) { try { while (true) {} } catch (e) {} }",
      "/(a+)+b/.test('a'.repeat(40))",
      "'a'.repeat(40).replace(/(a|a)+$/g, 'x'); for (;;) {}",
  };
  for (const char* src : sources) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    InterruptRule rule;
    rule.flags.push_back(flag);
    auto f = frame(rule);
    std::jthread setter([flag] {
      std::this_thread::sleep_for(50ms);
      flag->store(true);
    });
    const auto t0 = std::chrono::steady_clock::now();
    auto r = f->eval(src, false);
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r) << src;
    EXPECT_EQ(r.error().substr(0, r.error().find('\n')), "interrupted") << src;
    EXPECT_LT(took, 1s) << src;
  }
}

TEST(Engine, DeadlineEndsTheRun) {
  auto f = frame(InterruptRule::with_deadline(100ms));
  auto r = f->eval("for (;;) {}", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().substr(0, r.error().find('\n')), "interrupted");
}

// The run ends with an error (the engine's "out of memory", or no value at
// all when even the error object could not be made) and the frame is then
// released cleanly.
TEST(Engine, MemoryLimitEndsAMemoryBomb) {
  for (const char* src : {"var a = []; for (;;) a.push('x'.repeat(1000) + a.length);",
                          "var s = 'x'; for (;;) s = s + s;"}) {
    auto f = frame({}, 64u << 20);
    auto r = f->eval(src, false);
    ASSERT_FALSE(r) << src;
    const bool known = r.error().find("out of memory") != std::string::npos ||
                       r.error().find("invalid string length") != std::string::npos ||
                       r.error() == "unknown script exception";
    EXPECT_TRUE(known) << src << ": " << r.error();
  }
}

// Running out of memory while the stack trace of the engine's own
// out-of-memory error is made ends the run with an error, not a crash. The
// limits step through the sizes of the last block so that some run is left
// with room for the error but not for its trace.
TEST(Engine, OutOfMemoryWhileMakingAStackTrace) {
  for (size_t gap = 0; gap < 1280; gap += 16) {
    auto f = frame({}, (1u << 20) + gap);
    auto r = f->eval("var a = null; for (;;) a = {next: a, text: 'x'.repeat(1000)};", false);
    ASSERT_FALSE(r) << gap;
    EXPECT_TRUE(r.error().find("out of memory") != std::string::npos || r.error() == "unknown script exception")
        << gap << ": " << r.error();
  }
}

// A native that throws while memory is short: the error may not be made at
// all, and the run then ends with no value rather than without end.
TEST(Engine, NativeThrowsWhileOutOfMemory) {
  for (size_t gap = 0; gap < 1280; gap += 16) {
    auto f = frame({}, (1u << 20) + gap);
    auto g = f->global();
    Frame* fp = f.get();
    ASSERT_TRUE(f->set_function(g, "refuse", 0, [fp](const Args&) { return fp->throw_error("refused"); }));
    auto r = f->eval("var a = null; try { for (;;) a = {next: a, text: 'x'.repeat(1000)}; } catch (e) {} refuse();",
                     false);
    ASSERT_FALSE(r) << gap;
    const std::string first = r.error().substr(0, r.error().find('\n'));
    EXPECT_TRUE(first == "refused" || first == "out of memory" || first == "unknown script exception")
        << gap << ": " << r.error();
  }
}

// An object layout first asked for while memory runs out is not kept
// half made: once memory is back, objects of it come out whole.
TEST(Engine, ObjectLayoutMadeWhileOutOfMemory) {
  for (size_t gap = 0; gap < 1280; gap += 16) {
    auto f = frame({}, (1u << 20) + gap);
    ASSERT_TRUE(f->eval("var a = null; try { for (;;) a = {next: a, text: 'x'.repeat(1000)}; } catch (e) {}", false));
    (void)f->object({{"first_key", f->int32(1)}, {"second_key", f->int32(2)}});
    (void)f->int_object({"third_key", "fourth_key"}, {3, 4});
    auto g = f->global();
    ASSERT_TRUE(f->set(g, "a", Value{}));
    ASSERT_TRUE(f->set(g, "o", f->object({{"first_key", f->int32(1)}, {"second_key", f->int32(2)}})));
    ASSERT_TRUE(f->set(g, "p", f->int_object({"third_key", "fourth_key"}, {3, 4})));
    auto r = f->eval("if (o.first_key + o.second_key + p.third_key + p.fourth_key !== 10) throw 'not whole';", false);
    EXPECT_TRUE(r) << gap << ": " << r.error();
  }
}

// All runs together stay within the server's budget: the run that would go
// beyond it ends with the engine's out-of-memory error, well inside its own
// limit, while another goes on; what a frame took is given back with it.
TEST(Engine, RunsTogetherStayWithinTheServersBudget) {
  MemoryBudget& budget = MemoryBudget::server();
  const size_t before = budget.used(), limit = budget.limit();
  budget.set_limit(before + (48u << 20));
  {
    auto small = frame({}, 1u << 30);
    ASSERT_TRUE(small->eval("var keep = []; for (let i = 0; i < 1000; i++) keep.push('k' + i);", false));
    auto hungry = frame({}, 1u << 30);
    auto r = hungry->eval("var a = []; for (;;) a.push('x'.repeat(1000) + a.length);", false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().find("out of memory") != std::string::npos || r.error() == "unknown script exception")
        << r.error();
    EXPECT_LE(budget.used(), before + (48u << 20));
    hungry.reset();
    // The other run goes on once the hungry one is gone.
    ASSERT_TRUE(small->eval("for (let i = 0; i < 100000; i++) keep.push({v: i}); var n = keep.length;", false));
    EXPECT_EQ(small->to_string(small->get(small->global(), "n")).value(), "101000");
  }
  EXPECT_EQ(budget.used(), before);
  budget.set_limit(limit);
}

// Freed blocks are counted back: a run that makes and drops far more than
// its limit keeps going, and values moved by growing blocks stay whole. A
// bomb of small objects is still ended.
TEST(Engine, MemoryLimitCountsFreedBlocksBack) {
  auto f = frame({}, 8u << 20);
  ASSERT_TRUE(f->eval(R"(
    var sum = 0, text = '';
    for (let k = 0; k < 40; k++) {
      let a = [];
      for (let i = 0; i < 20000; i++) a.push({v: i, s: 'y' + i});
      sum += a[19999].v + a[123].s.length;
      a = null;
    }
    for (let i = 0; i < 5000; i++) text += String.fromCharCode(97 + i % 26);
    var r = sum + ' ' + text.length + ' ' + text.slice(0, 3) + text.slice(-3);)",
                      false));
  EXPECT_EQ(f->to_string(f->get(f->global(), "r")).value(), "800120 5000 abcfgh");
  auto g = frame({}, 8u << 20);
  EXPECT_FALSE(g->eval("var a = []; for (;;) a.push({v: a.length});", false));
}

TEST(Engine, StrictPreludeAndLooseSource) {
  auto f = frame();
  EXPECT_FALSE(f->eval("undeclared = 1", true));
  EXPECT_TRUE(f->eval("undeclared = 1", false));
}

}  // namespace
}  // namespace quarvel::script::engine

/*
 * Checks the JSON text of the decoder, pattern and generation messages against fixed strings. The
 * test builds a table whose rows join a case name, a filled message and the exact text expected
 * for it, then hands the table to expect_golden in one call. The messages are filled by position,
 * so the cases depend on the order in which the structs declare their members as well as on the
 * order of their descriptions. A changed member, order or enumerator name therefore needs a
 * changed text here.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "protocol/golden_test.h"

namespace quarvel {
namespace {

using namespace server_msg;

// Several kinds appear both bare and filled, because an optional without a value must still give
// its key with null, and an empty list must give [] instead of vanishing.
TEST(ServerMsg, DecoderPatternAndGenerationMessages) {
  // The state before the first sample: min, max, first_sample and last_sample must all come out as
  // null.
  const VacInfo empty{0, "V", "#FF0000", "Voltage", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // first_sample is 0 here and must be written as 0, not mistaken for none. 255 is the largest
  // value size can hold, the id is negative, and 3.0 must keep its fraction digit.
  const VacInfo filled{-2, "mA", "#00FF00", "Current", 255, -1.5, 3.0, 0, 1000000};
  // The optionals for min and max do hold a value, NaN and infinity, yet null is expected for
  // both. The two sample positions are equal and stay plain numbers.
  const VacInfo not_finite{1, "", "", "", 0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), 5, 5};
  // The answers with a base need an inner pair of braces, which fills the InstanceResult part. The
  // item count in decode_progress is the largest 64-bit value and must come out digit for digit,
  // without rounding through a double.
  const Golden table[] = {
      {"add_decoder_result failed", AddDecoderResult{{1, "uart.js has no decoder", std::nullopt}},
       R"j({"type":"add_decoder_result","id":1,"error":"uart.js has no decoder","instance_name":null})j"},
      {"add_pattern_result", AddPatternResult{{2, std::nullopt, "Counter"}},
       R"j({"type":"add_pattern_result","id":2,"error":null,"instance_name":"Counter"})j"},
      {"add_builder_result", AddBuilderResult{{3, std::nullopt, "Clock 1 MHz"}},
       R"j({"type":"add_builder_result","id":3,"error":null,"instance_name":"Clock 1 MHz"})j"},
      {"decoders without instances", Decoders{}, R"j({"type":"decoders","decoders":[]})j"},
      {"decoders", Decoders{{{4, "i2c.js", "I2C #1"}, {2, "uart.js", "UART"}}},
       R"j({"type":"decoders","decoders":[{"instance_id":4,"file_name":"i2c.js","name":"I2C #1"},{"instance_id":2,"file_name":"uart.js","name":"UART"}]})j"},
      {"vacs of an unknown instance", Vacs{5, 99, {}}, R"j({"type":"vacs","id":5,"instance_id":99,"vacs":[]})j"},
      {"vacs", Vacs{6, 1, {empty, filled, not_finite}},
       R"j({"type":"vacs","id":6,"instance_id":1,"vacs":[{"vac_id":0,"unit":"V","color":"#FF0000","label":"Voltage","size":1,"min":null,"max":null,"first_sample":null,"last_sample":null},{"vac_id":-2,"unit":"mA","color":"#00FF00","label":"Current","size":255,"min":-1.5,"max":3.0,"first_sample":0,"last_sample":1000000},{"vac_id":1,"unit":"","color":"","label":"","size":0,"min":null,"max":null,"first_sample":5,"last_sample":5}]})j"},
      {"decode_progress", DecodeProgress{7, 100, 18446744073709551615ull, 12, true},
       R"j({"type":"decode_progress","instance_id":7,"progress":100,"items":18446744073709551615,"sub_items":12,"done":true})j"},
      {"pattern_generator without generator", PatternGenerator{std::nullopt, true},
       R"j({"type":"pattern_generator","generator":null,"generate_on_trigger":true})j"},
      {"pattern_generator", PatternGenerator{PatternGeneratorInfo{1, "count.js", "Counter", true, false, true}, false},
       R"j({"type":"pattern_generator","generator":{"instance_id":1,"file_name":"count.js","name":"Counter","enabled":true,"pausable":false,"paused":true},"generate_on_trigger":false})j"},
      {"generation",
       Generation{1000, 1000000, 2, {{0, 999}, {1, -1}},
                  {{1, "clock.js", "Clock", {0}, BuilderStatus::built, std::nullopt},
                   {2, "bad.js", "Bad", {}, BuilderStatus::error, "ReferenceError: x is not defined"},
                   {3, "slow.js", "Slow", {1, 2}, BuilderStatus::building, std::nullopt}}},
       R"j({"type":"generation","samples":1000,"sample_rate":1000000,"data_gen":2,"channels":[{"channel":0,"last_sample":999},{"channel":1,"last_sample":-1}],"builders":[{"instance_id":1,"file_name":"clock.js","name":"Clock","channels":[0],"status":"built","error":null},{"instance_id":2,"file_name":"bad.js","name":"Bad","channels":[],"status":"error","error":"ReferenceError: x is not defined"},{"instance_id":3,"file_name":"slow.js","name":"Slow","channels":[1,2],"status":"building","error":null}]})j"},
      {"generation without layout", Generation{}, R"j({"type":"generation","samples":0,"sample_rate":0,"data_gen":0,"channels":[],"builders":[]})j"},
      {"pattern_preview started", PatternPreview{PatternPreviewStatus::started, std::nullopt, {}},
       R"j({"type":"pattern_preview","status":"started","error":null,"logs":[]})j"},
      {"pattern_preview refused",
       PatternPreview{PatternPreviewStatus::error, "a capture is running — stop it before previewing", {}},
       R"j({"type":"pattern_preview","status":"error","error":"a capture is running — stop it before previewing","logs":[]})j"},
      {"pattern_preview done", PatternPreview{PatternPreviewStatus::done, std::nullopt, {"step 1", "step 2"}},
       R"j({"type":"pattern_preview","status":"done","error":null,"logs":["step 1","step 2"]})j"},
  };
  expect_golden(table);
}

}  // namespace
}  // namespace quarvel

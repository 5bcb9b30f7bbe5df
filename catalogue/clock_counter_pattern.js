/* Protocol meta info:
<NAME> Clock, counter and bit pattern </NAME>
<DESCRIPTION>
Pattern generator: a clock, a binary counter and a bit pattern of your own on the channels you choose, all in step: each clock period starts low, rises in its middle, and the counter and the pattern move on at its start, so a receiver clocking on the rising edge reads them settled.
</DESCRIPTION>
<VERSION> 1.0 </VERSION>
<AUTHOR_NAME> Quarvel </AUTHOR_NAME>
<HELP_URL> https://quarvel.example/docs/scripts/clock-counter-pattern </HELP_URL>
<RELEASE_NOTES>
V1.0: Initial release.
</RELEASE_NOTES>
*/

var MAX_COUNTER_BITS = 16;

function on_draw_gui_pattern_generator() {
  var Q = Quarvel;
  Q.gui_add_engineering_form_input_box("freq", "Clock frequency (one step per period)", 10, 62.5e6, 1e6, "Hz");
  Q.gui_add_text_input("repeat", "Repeat the sequence (0: for ever)", "0");
  Q.gui_add_separator("Clock");
  Q.gui_add_check_box("clk_on", "Output the clock", true);
  Q.gui_add_ch_selector("clk_ch", "Clock channel", "CLK", 0);
  Q.gui_add_separator("Counter");
  Q.gui_add_check_box("cnt_on", "Output a counter", true);
  Q.gui_add_ch_selector("cnt_ch", "Counter bit 0 (the others follow)", "Q0", 1);
  Q.gui_add_combo_box("cnt_bits", "Counter bits");
  for (var b = 1; b <= MAX_COUNTER_BITS; b++) Q.gui_add_item_to_combo_box("" + b, b === 4);
  Q.gui_add_separator("Bit pattern");
  Q.gui_add_check_box("pat_on", "Output a bit pattern", false);
  Q.gui_add_ch_selector("pat_ch", "Pattern channel", "DATA", 5);
  Q.gui_add_text_input("pattern", "Bits, first bit first (0 and 1; spaces and _ are ignored)", "1011 0010");
}

function gcd(a, b) { return b === 0 ? a : gcd(b, a % b); }

// The instructions a step of `ticks` takes: long steps are split.
function split_count(ticks) {
  var units = Math.floor(ticks / 512);
  return Math.ceil(units / 511) + (ticks % 512 !== 0 ? 1 : 0);
}

// The sequence the settings describe, or a refusal text.
function plan() {
  var Q = Quarvel, channels = Q.get_device_channels_count();
  var freq = Q.gui_get_value("freq"), rate = Q.builder_get_sample_rate();
  if (!(freq > 0)) return { error: "The clock frequency must be above 0 Hz." };
  var period = Math.round(rate / freq);
  if (period < 2) return { error: "The clock frequency must be at most " + Q.engineering_notation(rate / 2, 3) + "Hz." };
  var repeat = Number(Q.gui_get_value("repeat"));
  if (!(repeat >= 0 && repeat === Math.floor(repeat) && repeat < 268435456))
    return { error: "The repeat count must be a whole number from 0 to 268435455." };
  var p = { period: period, high: Math.floor(period / 2), repeat: repeat, uses: [], clock: -1, counter: -1, bits: 0,
            pattern: null, pattern_ch: -1, length: 1 };
  p.freq = rate / period;
  var owner = {};
  function take(ch, what) {
    if (!(ch >= 0 && ch < channels)) return "The " + what + " needs channel " + (ch + 1) + ", which this device lacks.";
    if (owner[ch]) return "Channel " + (ch + 1) + " is given to both the " + owner[ch] + " and the " + what + ".";
    owner[ch] = what;
    p.uses.push(ch);
    return "";
  }
  var refused;
  if (Q.gui_get_value("clk_on")) {
    p.clock = Q.gui_get_value("clk_ch");
    if ((refused = take(p.clock, "clock"))) return { error: refused };
  }
  if (Q.gui_get_value("cnt_on")) {
    p.counter = Q.gui_get_value("cnt_ch");
    p.bits = Q.gui_get_value("cnt_bits") + 1;
    for (var b = 0; b < p.bits; b++)
      if ((refused = take(p.counter + b, "counter"))) return { error: refused };
    p.length = 1 << p.bits;
  }
  if (Q.gui_get_value("pat_on")) {
    var text = String(Q.gui_get_value("pattern")).replace(/[\s_]/g, "");
    if (!/^[01]+$/.test(text)) return { error: "The bit pattern must hold 0 and 1 only (spaces and _ may separate them)." };
    p.pattern = text;
    p.pattern_ch = Q.gui_get_value("pat_ch");
    if ((refused = take(p.pattern_ch, "bit pattern"))) return { error: refused };
    p.length = p.length / gcd(p.length, text.length) * text.length;
  }
  if (p.uses.length === 0) return { error: "Choose at least one of the clock, the counter and the bit pattern." };
  var per_period = p.clock >= 0 ? split_count(p.high) + split_count(period - p.high) : split_count(period);
  var room = Q.builder_get_max_chunk_size() - 16;
  if (p.length * per_period > room)
    return { error: "The counter and the pattern repeat together only after " + p.length + " clock periods, " +
                    p.length * per_period + " generator instructions; at most " + room +
                    " fit: use fewer counter bits or a pattern whose length divides the counter's." };
  return p;
}

function on_eval_gui_pattern_generator() {
  var p = plan();
  return p.error || "";
}

function levels_of(p, k, clock, width) {
  var l = [];
  for (var i = 0; i < width; i++) l.push(0);
  if (p.clock >= 0) l[p.clock] = clock;
  if (p.counter >= 0) {
    var v = k % p.length & ((1 << p.bits) - 1);
    for (var b = 0; b < p.bits; b++) l[p.counter + b] = (v >> b) & 1;
  }
  if (p.pattern) l[p.pattern_ch] = p.pattern.charCodeAt(k % p.pattern.length) - 48;
  return l;
}

function on_pattern_generate() {
  var Q = Quarvel, p = plan();
  if (p.error) throw new Error(p.error);
  var width = Math.max.apply(null, p.uses) + 1;
  for (var i = 0; i < p.uses.length; i++) Q.builder_set_io(p.uses[i], Q.io_type.push_pull);
  if (Math.abs(p.freq - Q.gui_get_value("freq")) > 1e-6 * p.freq)
    Q.console_info_msg("The clock runs at " + Q.engineering_notation(p.freq, 6) + "Hz, a whole number of generator ticks.");
  if (p.repeat !== 1) Q.builder_loop_start(p.repeat);
  for (var k = 0; k < p.length; k++) {
    if (p.clock >= 0) {
      Q.builder_add_step(levels_of(p, k, 0, width), p.period - p.high);
      Q.builder_add_step(levels_of(p, k, 1, width), p.high);
    } else {
      Q.builder_add_step(levels_of(p, k, 0, width), p.period);
    }
  }
  if (p.repeat !== 1) Q.builder_loop_end();
  Q.builder_start_chunk();
}

/* Protocol meta info:
<NAME> Clock and PWM </NAME>
<DESCRIPTION>
Signal builder: a clock (50 % duty) or a PWM signal of a given frequency and duty cycle on one output channel, over the whole generator memory. Edges fall on the nearest sample, so the frequency is exact on average.
</DESCRIPTION>
<VERSION> 1.0 </VERSION>
<AUTHOR_NAME> Quarvel </AUTHOR_NAME>
<HELP_URL> https://quarvel.example/docs/scripts/clock-pwm </HELP_URL>
<RELEASE_NOTES>
V1.0: Initial release.
</RELEASE_NOTES>
*/

function on_draw_gui_signal_builder() {
  Quarvel.gui_add_ch_selector("ch", "Output channel", "CLK", 0);
  Quarvel.gui_add_combo_box("kind", "Signal");
  Quarvel.gui_add_item_to_combo_box("Clock (50 % duty)", true);
  Quarvel.gui_add_item_to_combo_box("PWM", false);
  Quarvel.gui_add_engineering_form_input_box("freq", "Frequency", 1e-3, 1e12, 1e6, "Hz");
  Quarvel.gui_add_text_input("duty", "PWM duty cycle (%)", "25");
}

// The period in samples and the high part of a period, or a refusal text.
function plan() {
  var rate = Quarvel.builder_get_sample_rate(), freq = Quarvel.gui_get_value("freq");
  var pwm = Quarvel.gui_get_value("kind") == 1;
  var duty = pwm ? Number(String(Quarvel.gui_get_value("duty")).replace(",", ".")) : 50;
  if (!(freq > 0)) return { error: "The frequency must be above 0 Hz." };
  if (!(duty >= 0 && duty <= 100)) return { error: "The duty cycle must be a number from 0 to 100 %." };
  var period = rate / freq;
  if (!(period >= 2))
    return { error: "The frequency must be at most half the generator's sample rate (" +
                    Quarvel.engineering_notation(rate / 2, 3) + "Hz)." };
  var high = period * duty / 100;
  if (duty > 0 && duty < 100 && (high < 1 || high > period - 1))
    return { error: "At " + Quarvel.engineering_notation(freq, 3) + "Hz a period is only " +
                    Math.round(period * 100) / 100 + " samples: a duty cycle of " + duty +
                    " % does not fit; choose one nearer 50 %." };
  return { period: period, duty: duty / 100 };
}

function on_eval_gui_signal_builder() {
  var p = plan();
  return p.error || "";
}

function on_build_signals() {
  var p = plan();
  if (p.error) throw new Error(p.error);
  var Q = Quarvel, ch = Q.gui_get_value("ch"), total = Q.builder_get_maximum_samples_count();
  if (p.duty <= 0 || p.duty >= 1) {
    Q.builder_add_samples(ch, p.duty >= 1 ? 1 : 0, total);
    return;
  }
  var period = p.period, duty = p.duty;
  if (Math.abs(period - Math.round(period)) < 1e-9) {
    // Whole periods: the builder repeats one cycle itself.
    var n = Math.round(period), high = Math.round(n * duty);
    Q.builder_add_cycles(ch, (high + 0.5) / n, n, Math.ceil(total / n));
    return;
  }
  // Edge k of the rising edges lies at round(k * period); the falling edge
  // of that cycle at round(k * period + duty * period).
  var add = Q.builder_add_samples;
  var at = 0;
  for (var k = 0; at < total; k++) {
    var fall = Math.round(k * period + duty * period), next = Math.round((k + 1) * period);
    if (fall > at && !add(ch, 1, fall - at)) break;
    if (next > fall && !add(ch, 0, next - fall)) break;
    at = next;
    if ((k & 4095) === 4095 && Q.abort_is_requested()) break;
  }
}

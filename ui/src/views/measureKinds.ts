// The measure kinds dialog's toggles and the kinds they stand for.
export type Toggle = { id: string; label: string; kinds: string[]; parent?: string };
export type Group = { title: string; toggles: Toggle[] };

export const KIND_GROUPS: Group[] = [
  {
    title: "Time measurements",
    toggles: [
      { id: "total", label: "Total time (time between markers)", kinds: ["time_total"] },
      { id: "hilo", label: "Total Logic-1 time and total Logic-0 time", kinds: ["time_high", "time_low"], parent: "total" },
      {
        id: "pulses",
        label: "Max, min and average Logic-1 and Logic-0 time",
        kinds: ["high_longest", "high_shortest", "high_avg", "low_longest", "low_shortest", "low_avg"],
      },
    ],
  },
  {
    title: "Frequency measurements",
    toggles: [
      { id: "favg", label: "Average frequency", kinds: ["freq_avg"] },
      { id: "fminmax", label: "Maximum and minimum frequency", kinds: ["freq_min", "freq_max"], parent: "favg" },
    ],
  },
  {
    title: "PWM / Duty cycle",
    toggles: [
      { id: "davg", label: "Average duty cycle", kinds: ["duty_avg"] },
      { id: "dminmax", label: "Maximum and minimum duty cycle", kinds: ["duty_min", "duty_max"], parent: "davg" },
    ],
  },
  {
    title: "Statistics / Counts",
    toggles: [
      { id: "rising", label: "Rising edges count", kinds: ["rising_edges"] },
      { id: "falling", label: "Falling edges count", kinds: ["falling_edges"] },
    ],
  },
];

export const TOGGLES = KIND_GROUPS.flatMap((g) => g.toggles);
export type ToggleState = Record<string, boolean>;

/** A toggle is on when any of its kinds is in the list. */
export function togglesOf(kinds: readonly string[]): ToggleState {
  return Object.fromEntries(TOGGLES.map((t) => [t.id, t.kinds.some((k) => kinds.includes(k))]));
}

/** Whether a toggle counts: it is on, and so is its parent. */
export const effectiveOn = (s: ToggleState, t: Toggle) => s[t.id] && (!t.parent || s[t.parent]);

/** The kinds the toggles give, in the fixed order; both edge counts add the combined count first. */
export function kindsOf(s: ToggleState): string[] {
  const out: string[] = [];
  for (const t of TOGGLES) {
    if (t.id === "rising" && s.rising && s.falling) out.push("edges");
    if (effectiveOn(s, t)) out.push(...t.kinds);
  }
  return out;
}

export const PRECISIONS_TIME = [
  { value: 3, label: "3" },
  { value: 4, label: "4" },
  { value: 5, label: "5" },
  { value: 6, label: "6" },
  { value: 255, label: "Max precision" },
];
export const PRECISIONS_FREQ = PRECISIONS_TIME.slice(0, 4);

export const CUSTOM_INITIAL = { kinds: ["time_total", "freq_avg", "freq_min", "freq_max"], timePrecision: 4, freqPrecision: 4 };

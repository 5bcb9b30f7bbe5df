// The 22 x 12 badge before a measure result: a letter and a small text, or an edge drawing.
import { Show } from "solid-js";
import { MEASURE_GLYPHS } from "../viewmodel/measureGlyphs";

export function Pictogram(props: { kind: string }) {
  const p = () => MEASURE_GLYPHS[props.kind];
  const line = { stroke: "var(--marker-ink)", "stroke-width": "1.2", fill: "none" } as const;
  return (
    <Show when={p()}>
      <svg class="mv-pict" width="22" height="12" viewBox="0 0 22 12" aria-hidden="true">
        <rect x="0" y="0" width="22" height="12" rx="2.5" fill="var(--marker)" fill-opacity="0.85" />
        <Show
          when={Array.isArray(p())}
          fallback={
            <>
              <path {...line} d={p() === "rising" ? "M4 10 H11 V2 H18" : p() === "falling" ? "M4 2 H11 V10 H18" : "M4 10 H18 M4 2 H18 M11 2 V10"} />
              <Show when={p() !== "falling"}>
                <polygon points="11,2.5 14,8 8,8" fill="var(--marker-ink)" />
              </Show>
              <Show when={p() !== "rising"}>
                <polygon points="11,9.5 14,4 8,4" fill="var(--marker-ink)" />
              </Show>
            </>
          }
        >
          <text x="3.5" y="8.5" font-size="9" font-style="italic" font-weight="bold" fill="var(--marker-ink)">
            {(p() as [string, string])[0]}
          </text>
          <text x="19.5" y="10" font-size="6" font-weight="bold" text-anchor="end" fill="var(--marker-ink)">
            {(p() as [string, string])[1]}
          </text>
        </Show>
      </svg>
    </Show>
  );
}

// Generation rows, the pattern generator and its preview.
import { createSignal, type Accessor } from "solid-js";
import type { ServerMsg } from "../protocol/decodeServer";
import type { GenerationMsg, PatternGeneratorMsg } from "../protocol/wire.gen";

export type GenerationInfo = Omit<GenerationMsg, "type">;
export type PatternState = Omit<PatternGeneratorMsg, "type">;
export type PatternPreview = { status: string; error?: string | null };

export class GenerationStore {
  private readonly gen = createSignal<GenerationInfo>({ samples: 0, sample_rate: 0, data_gen: 0, channels: [], builders: [] });
  private readonly pat = createSignal<PatternState>({ generator: null, generate_on_trigger: true });
  private readonly preview = createSignal<PatternPreview>({ status: "idle" });
  readonly generation: Accessor<GenerationInfo> = this.gen[0];
  readonly pattern: Accessor<PatternState> = this.pat[0];
  readonly patternPreview: Accessor<PatternPreview> = this.preview[0];
  private readonly shown = createSignal(false);
  /** The rows hold a pattern preview, not a capture: from a finished preview to the next capture or workspace. */
  readonly previewShown: Accessor<boolean> = this.shown[0];

  previewStarted(): void {
    this.preview[1]({ status: "started" });
  }

  apply(m: ServerMsg): void {
    switch (m.type) {
      case "generation":
        this.gen[1]({ samples: m.samples, sample_rate: m.sample_rate, data_gen: m.data_gen, channels: m.channels, builders: m.builders });
        break;
      case "pattern_generator":
        this.pat[1]({ generator: m.generator, generate_on_trigger: m.generate_on_trigger });
        break;
      case "pattern_preview":
        this.preview[1]({ status: m.status, error: m.error });
        if (m.status === "done") this.shown[1](true);
        break;
      case "state":
        if (m.state === "preparing" || m.state === "configuring") this.shown[1](false);
        break;
      case "hello":
        this.shown[1](false);
        break;
    }
  }
}

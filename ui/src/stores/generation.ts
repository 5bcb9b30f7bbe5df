// Generation rows, the pattern generator and its preview.
import { createSignal, type Accessor } from "solid-js";
import type { Json } from "../protocol/check";
import type { GenerationInfo, ServerMsg } from "../protocol/serverMessages";

export type PatternState = { generator: Json | null; generateOnTrigger: boolean };
export type PatternPreview = { status: string; error?: string | null };

export class GenerationStore {
  private readonly gen = createSignal<GenerationInfo>({ samples: 0, sampleRate: 0, dataGen: 0, channels: [], builders: [] });
  private readonly pat = createSignal<PatternState>({ generator: null, generateOnTrigger: true });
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
        this.gen[1]({ samples: m.samples, sampleRate: m.sampleRate, dataGen: m.dataGen, channels: m.channels, builders: m.builders });
        break;
      case "pattern_generator":
        this.pat[1]({ generator: m.generator, generateOnTrigger: m.generateOnTrigger });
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

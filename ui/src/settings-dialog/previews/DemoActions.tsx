// "Preview" plays an animated preview again; "↻" puts it back at rest.
import type { Demo } from "./demo";

export function DemoActions(p: { demo: Demo; onReset?: () => void }) {
  return (
    <div class="preview-actions">
      <button class="ghost-btn" onClick={() => p.demo.play()}>
        Preview
      </button>
      <button
        class="icon-btn"
        title="Reset the demo"
        onClick={() => {
          p.demo.reset();
          p.onReset?.();
        }}
      >
        ↻
      </button>
    </div>
  );
}

// The theme demo: a mock panel drawn under the staged theme, and the list of themes with their swatches.
import { For } from "solid-js";
import { THEMES, paletteOf } from "../../theme/themes";

export function ThemeDemo(p: { theme: string; onPick: (id: string) => void }) {
  return (
    <>
      <div class="tdemo" data-theme={p.theme}>
        <div class="tdemo-bar">
          <span class="tdemo-dot" /> Workspace
        </div>
        <div class="tdemo-body">
          <p class="tdemo-text">Body text on the panel</p>
          <p class="tdemo-dim">Secondary text, one step back</p>
          <p class="tdemo-mono">1.204 316 ms · 0x53</p>
          <div class="tdemo-buttons">
            <button class="ok-btn" tabIndex={-1}>
              Start
            </button>
            <button class="ghost-btn" tabIndex={-1}>
              Trigger…
            </button>
            <button class="ok-btn danger" tabIndex={-1}>
              Stop
            </button>
            <button class="ghost-btn" tabIndex={-1}>
              Cancel
            </button>
            <button class="ghost-btn" disabled tabIndex={-1}>
              Export…
            </button>
            <a class="tdemo-link">Device info…</a>
          </div>
          <div class="tdemo-fields">
            <label class="field">
              <span class="field-label">Pre-trigger</span>
              <input class="field-input" value="25 %" readOnly tabIndex={-1} />
            </label>
            <label class="field">
              <span class="field-label">Timeout</span>
              <input class="field-input invalid" value="-1 s" readOnly tabIndex={-1} />
            </label>
            <label class="field check">
              <input type="checkbox" checked tabIndex={-1} /> <span>Keep the device open</span>
            </label>
          </div>
          <div class="tdemo-menu">
            <div class="tdemo-menu-item active">Open…</div>
            <div class="tdemo-menu-item">Save</div>
          </div>
          <div class="tdemo-badges">
            <span class="tdemo-badge ok">Ready</span>
            <span class="tdemo-badge warn">Firmware v7</span>
            <span class="tdemo-badge err">Link lost</span>
            <span class="tdemo-badge idle">Offline</span>
          </div>
        </div>
      </div>
      <div class="theme-list">
        <For each={THEMES}>
          {(t) => {
            const pal = paletteOf(t.id);
            const swatches = () => [cssOf(t.id, "--bg-1"), pal.text, pal.accent, pal.ok, pal.warn];
            return (
              <div class="theme-row" classList={{ active: t.id === p.theme }} onClick={() => p.onPick(t.id)}>
                <span class="theme-name">{t.label}</span>
                <For each={swatches()}>{(c) => <span class="theme-swatch" style={{ background: c }} />}</For>
              </div>
            );
          }}
        </For>
      </div>
    </>
  );
}

function cssOf(theme: string, name: string): string {
  const el = document.createElement("div");
  el.setAttribute("data-theme", theme);
  el.style.display = "none";
  document.body.append(el);
  const v = getComputedStyle(el).getPropertyValue(name).trim();
  el.remove();
  return v;
}

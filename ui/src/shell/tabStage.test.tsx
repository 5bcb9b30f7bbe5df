// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { createSignal, onCleanup } from "solid-js";
import { render } from "solid-js/web";
import { TabStage, keptOrder } from "./TabStage";
import type { TabEntry } from "./tabs";

const tab = (id: number) => ({ id }) as unknown as TabEntry;

describe("tab stage", () => {
  it("keeps the most recently shown tabs, drops closed ones and the least recently shown beyond the limit", () => {
    const cases: [number[], number[], number | null, number, number[]][] = [
      [[], [1], 1, 3, [1]],
      [[1, 2, 3], [1, 2, 3], 3, 3, [3, 1, 2]],
      [[3, 1, 2], [1, 2, 3, 4], 4, 3, [4, 3, 1]],
      [[4, 3, 1], [3, 1], null, 3, [3, 1]],
      [[4, 3, 1], [1, 3, 4], 9, 3, [4, 3, 1]],
    ];
    for (const [order, open, shown, limit, want] of cases) expect(keptOrder(order, new Set(open), shown, limit)).toEqual(want);
  });

  it("mounts a tab once, takes it out of the page while another is shown, and disposes it when closed", () => {
    const host = document.createElement("div");
    const made: number[] = [];
    const gone: number[] = [];
    const shownOf: Record<number, () => boolean> = {};
    const [tabs, setTabs] = createSignal([tab(1), tab(2)]);
    const [active, setActive] = createSignal<TabEntry | null>(tabs()[0]);
    const dispose = render(
      () => (
        <TabStage
          tabs={tabs()}
          active={active()}
          fallback={<p class="home" />}
          render={(t, shown) => {
            made.push(t.id);
            onCleanup(() => gone.push(t.id));
            shownOf[t.id] = shown;
            const el = document.createElement("div");
            el.className = `content c${t.id}`;
            return el;
          }}
        />
      ),
      host,
    );
    const content = () => [...host.querySelectorAll(".content")].map((e) => e.className);
    expect(content()).toEqual(["content c1"]);
    const c1 = host.querySelector(".c1")!;
    setActive(tabs()[1]);
    expect(content()).toEqual(["content c2"]);
    expect([shownOf[1](), shownOf[2]()]).toEqual([false, true]);
    setActive(tabs()[0]);
    expect(host.querySelector(".c1")).toBe(c1);
    expect(made).toEqual([1, 2]);
    setActive(null);
    expect(host.querySelector(".home")).not.toBeNull();
    setTabs([tab(1)]);
    expect(gone).toEqual([2]);
    dispose();
    expect(gone).toEqual([2, 1]);
  });
});

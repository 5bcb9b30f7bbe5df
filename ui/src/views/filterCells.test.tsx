// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { mount } from "../testing/mount";
import { ContentFilter, TimeFilter, type F } from "./FilterCells";
import { emptyFilterTexts } from "./filterTexts";

const f: F = { texts: () => emptyFilterTexts(), set: () => {}, empty: () => true };
const slash = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "/", bubbles: true, cancelable: true }));

describe("a list view's search field", () => {
  it.each([
    ["the content filter", () => <ContentFilter f={f} />, "Content…"],
    ["the Markers View's From…", () => <TimeFilter f={f} field="from" stateMode={false} primary />, "From…"],
  ])("the search shortcut focuses %s", (_, field, placeholder) => {
    const host = mount(() => (
      <>
        <TimeFilter f={f} field="to" stateMode={false} />
        {field()}
      </>
    ));
    slash();
    expect((document.activeElement as HTMLInputElement | null)?.placeholder).toBe(placeholder);
    expect(host.contains(document.activeElement)).toBe(true);
  });

  it("a time filter that is not its view's search field is not focused", () => {
    mount(() => <TimeFilter f={f} field="to" stateMode={false} />);
    slash();
    expect(document.activeElement).toBe(document.body);
  });
});

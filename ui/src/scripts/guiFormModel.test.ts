import { describe, expect, test } from "vitest";
import type { GuiItem, GuiItemType } from "../protocol/wire.gen";
import { baudChannel, fileFilter, initialState, isChecked, mergeState, valuesToSend, withPreset } from "./guiFormModel";

const item = (id: string, item_type: GuiItemType, extra: Partial<GuiItem> = {}): GuiItem => ({
  id,
  item_type,
  caption: id,
  parent_id: "",
  value: "",
  combo_items: [],
  unit: "",
  engineering_value: "",
  def_ch_name: "",
  file_extension: "",
  page_id: 0,
  ...extra,
});

describe("a form's starting state", () => {
  test("unset channel selectors take the channels in order, set ones keep theirs", () => {
    const items = [item("a", "ch_selector", { value: "-1" }), item("b", "ch_selector", { value: "2" }), item("c", "ch_selector", { value: "-1" })];
    expect(initialState(items).values).toEqual({ a: "0", b: "2", c: "1" });
  });

  test("a container whose value is not an entry starts on the first and is sent as AUTO0", () => {
    const items = [item("mode", "selectable_containers", { value: "gone", combo_items: ["x", "y"] }), item("x", "container"), item("y", "container")];
    const s = initialState(items);
    expect(s.values.mode).toBe("0");
    expect(valuesToSend(items, s)).toEqual([{ id: "mode", value: "AUTO0" }]);
    expect(valuesToSend(items, { values: { mode: "1" }, eng: {} })[0].value).toBe("AUTO1");
  });

  test("an engineering input without an engineering value sends 0 for both until typed", () => {
    const items = [item("rate", "engineering_input", { value: "", engineering_value: "", combo_items: ["", "k"] })];
    const s = initialState(items);
    expect(valuesToSend(items, s)).toEqual([{ id: "rate", value: "0", engineering_value: "0" }]);
    expect(valuesToSend(items, { values: s.values, eng: { rate: "9.6" } })).toEqual([{ id: "rate", value: "0", engineering_value: "9.6" }]);
  });
});

describe("values sent", () => {
  const items = [
    item("sep", "separator"),
    item("info", "info_label"),
    item("on", "checkbox", { value: "TRUE" }),
    item("hidden", "hidden_int", { value: "42" }),
    item("name", "text_input", { value: "x" }),
  ];

  test("labels and separators are not sent; unknown kinds send their own value", () => {
    expect(valuesToSend(items, { values: { on: "False" }, eng: {} })).toEqual([
      { id: "on", value: "False" },
      { id: "hidden", value: "42" },
      { id: "name", value: "x" },
    ]);
  });

  test("a checkbox reads true in any case", () => {
    expect([isChecked("TRUE"), isChecked("True"), isChecked("false"), isChecked(undefined)]).toEqual([true, true, false, false]);
  });

  test("what the user set survives a new page; new items start fresh", () => {
    const next = [item("name", "text_input", { value: "server" }), item("mode", "combo", { value: "1", page_id: 1 })];
    expect(mergeState({ values: { name: "mine" }, eng: {} }, next).values).toEqual({ name: "mine", mode: "1" });
  });

  test("a preset adds only the ids the form lacks", () => {
    expect(
      withPreset(
        [{ id: "a", value: "1" }],
        [
          { id: "a", value: "9" },
          { id: "b", value: "2" },
        ],
      ),
    ).toEqual([
      { id: "a", value: "1" },
      { id: "b", value: "2" },
    ]);
  });
});

test("baud detection measures the first channel selector, negatives as 0", () => {
  const items = [item("baud", "baud_selector"), item("rx", "ch_selector", { value: "-1" }), item("tx", "ch_selector", { value: "5" })];
  expect(baudChannel(items, { values: { rx: "3" }, eng: {} })).toBe(3);
  expect(baudChannel(items, { values: {}, eng: {} })).toBe(0);
  expect(baudChannel([], { values: {}, eng: {} })).toBe(0);
});

test("a file item's extension becomes the dialog's one filter", () => {
  expect(fileFilter("*.csv")).toEqual({ name: "CSV", extensions: ["csv"] });
  expect(fileFilter("")).toBeNull();
});

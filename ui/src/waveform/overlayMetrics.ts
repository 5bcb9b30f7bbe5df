// The overlay's fixed heights: the ruler above the rows and the strip below them.

export const RULER_H = 34;
export const STRIP_H = 34;
/** The strip's view window runs from here to 36 pixels before the right border. */
export const stripLeft = (headerW: number) => Math.max(0, 148 - headerW);

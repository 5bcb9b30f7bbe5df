// Geometry of a curve track's header controls: the slider and the resize grip.

/** The slider thumb in pixels of a slider `height` tall: 100 / zoom % tall, at least 12 pixels. */
export function sliderThumb(zoom: number, center: number, height: number): { top: number; h: number } {
  const h = Math.min(height, Math.max(12, height / zoom));
  const top = ((1 - center) * 100 - 50 / zoom) * (height / 100);
  // A thumb grown to its minimum stays centred on where it would be.
  return { top: Math.min(height - h, Math.max(0, top - (h - height / zoom) / 2)), h };
}

/** The centre for a drag: the pointer `y` with the thumb grabbed `grab` pixels below its top. */
export function sliderCenter(y: number, grab: number, thumbH: number, height: number, zoom: number): number {
  const half = 0.5 / zoom;
  const c = 1 - (y - grab + thumbH / 2) / height;
  return Math.min(1 - half, Math.max(half, c));
}

/** The track size after dragging its grip by `dy` pixels: whole channel heights within 1 to 5. */
export function gripSize(startSize: number, dy: number, unitH: number): number {
  return Math.min(5, Math.max(1, Math.round(startSize + dy / Math.max(1, unitH))));
}

// Whether the pointer really moved. A window shown, or a page laid out
// anew, under a resting pointer gets enter, over and move events at the
// point where the pointer already rested: hover means the hand moved.
const MOVED_PX = 3;

export class PointerMotion {
  private resting = true;
  private at: { x: number; y: number } | null = null;

  // From now on the pointer counts as resting until it moves.
  rest(): void {
    this.resting = true;
    this.at = null;
  }

  get isResting(): boolean {
    return this.resting;
  }

  // Notes a pointer event's screen point; true once the pointer has moved
  // since it was last resting (the first point seen is where it rests).
  see(x: number, y: number): boolean {
    if (!this.resting) return true;
    if (this.at === null) {
      this.at = { x, y };
      return false;
    }
    if (Math.abs(x - this.at.x) < MOVED_PX && Math.abs(y - this.at.y) < MOVED_PX) return false;
    this.resting = false;
    return true;
  }
}

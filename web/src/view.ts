export type MouseTool = 'none' | 'table-pen' | 'table-eraser';

export interface ViewState {
  readonly zoom: number;
  readonly tool: MouseTool;
}

// Zoom steps in percent, 25 to 400.
export const ZOOM_STEPS = [25, 33, 50, 67, 75, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400] as const;

/** The page view's own state: zoom and the table mouse tools. */
export class ViewStore {
  private state: ViewState = { zoom: 100, tool: 'none' };
  private readonly listeners = new Set<() => void>();

  getState = (): ViewState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  zoomIn(): void {
    this.set({ zoom: ZOOM_STEPS.find((z) => z > this.state.zoom) ?? ZOOM_STEPS[ZOOM_STEPS.length - 1] });
  }

  zoomOut(): void {
    this.set({ zoom: [...ZOOM_STEPS].reverse().find((z) => z < this.state.zoom) ?? ZOOM_STEPS[0] });
  }

  /** Turns a tool on, or off when it already is; the two table tools exclude each other. */
  toggleTool(tool: Exclude<MouseTool, 'none'>): void {
    this.set({ tool: this.state.tool === tool ? 'none' : tool });
  }

  private set(change: Partial<ViewState>): void {
    this.state = { ...this.state, ...change };
    for (const l of [...this.listeners]) l();
  }
}

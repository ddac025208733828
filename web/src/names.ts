/** The text after the last "/" or "\". */
export function baseName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

/** The lower-case text after the last "." of the file name, or null when it has none. */
export function extensionOf(path: string): string | null {
  const name = baseName(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase();
}

export type DocumentFormat = 'hwp' | 'hwpx';

export function documentFormatOf(path: string): DocumentFormat | null {
  const ext = extensionOf(path);
  return ext === 'hwp' || ext === 'hwpx' ? ext : null;
}

/** The document's name without a trailing ".hwp" or ".hwpx", followed by the format's extension. */
export function saveFileName(documentName: string, format: DocumentFormat): string {
  return documentName.trim().replace(/\.hwpx?$/i, '') + '.' + format;
}

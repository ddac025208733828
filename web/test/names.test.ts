import { describe, expect, it } from 'vitest';
import { baseName, extensionOf, saveFileName } from '../src/names';
import { encodeHeaderValue } from '../src/percent';

describe('baseName', () => {
  it.each([
    ['a/b/보고서.hwp', '보고서.hwp'],
    ['C:\\x\\y.hwpx', 'y.hwpx'],
    ['C:\\x/y\\z.hwp', 'z.hwp'],
    ['plain.hwp', 'plain.hwp'],
    ['/dir/', ''],
  ])('%s → %s', (path, name) => expect(baseName(path)).toBe(name));
});

describe('extensionOf', () => {
  it.each([
    ['/a/Report.HWPX', 'hwpx'],
    ['/a.b/noext', null],
    ['/a/x.tar.hwp', 'hwp'],
    ['/a/trailing.', ''],
  ])('%s → %s', (path, ext) => expect(extensionOf(path)).toBe(ext));
});

describe('saveFileName', () => {
  it.each([
    ['보고서.hwp', 'hwp', '보고서.hwp'],
    ['  보고서.HWPX  ', 'hwpx', '보고서.hwpx'],
    ['report.Hwp', 'hwpx', 'report.hwpx'],
    ['notes.hwp.hwpx', 'hwp', 'notes.hwp.hwp'],
    ['memo.txt', 'hwp', 'memo.txt.hwp'],
  ] as const)('%j as %s → %s', (name, format, file) => expect(saveFileName(name, format)).toBe(file));
});

describe('encodeHeaderValue', () => {
  it.each([
    ['보고서.hwp', '%EB%B3%B4%EA%B3%A0%EC%84%9C.hwp'],
    ["-_.!~*'()", "-_.!~*'()"],
    ['AZaz09', 'AZaz09'],
    ['/home/u/내 문서/a b.hwp', '%2Fhome%2Fu%2F%EB%82%B4%20%EB%AC%B8%EC%84%9C%2Fa%20b.hwp'],
    ['%25 + & = ? # : ; , @ $ " \\', '%2525%20%2B%20%26%20%3D%20%3F%20%23%20%3A%20%3B%20%2C%20%40%20%24%20%22%20%5C'],
    ['\t\n', '%09%0A'],
    ['😀', '%F0%9F%98%80'],
  ])('%j → %s', (text, encoded) => {
    expect(encodeHeaderValue(text)).toBe(encoded);
    expect(encodeURIComponent(text)).toBe(encoded);
  });

  it('matches encodeURIComponent on every ASCII character', () => {
    const ascii = Array.from({ length: 128 }, (_, i) => String.fromCharCode(i)).join('');
    expect(encodeHeaderValue(ascii)).toBe(encodeURIComponent(ascii));
  });

  it('encodes a lone surrogate as U+FFFD instead of throwing', () => {
    expect(encodeHeaderValue('a\uD800')).toBe('a%EF%BF%BD');
  });
});

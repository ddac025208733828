#!/usr/bin/env python3
"""Writes document-menu.generated.json beside this script.

Each menu is (title, entries); an entry is a leaf title, SEP, or
(submenu title, entries). Ids are the titles along the path, each without one
trailing "..." or "…", joined by "›".

  generate_menu.py          rewrite the file
  generate_menu.py --check  exit 1 when the file differs from what this writes
"""
import json
import pathlib
import sys

SEP = None

MENUS = [
    ("파일", [
        "새 문서", "문서마당...", SEP, "불러오기...", "저장하기", "다른 이름으로 저장하기...",
        "블록 저장...", "PDF로 저장하기...", SEP, "편집 용지...", "인쇄...", SEP, "문서 정보…",
        "CCL 넣기...", SEP, ("최근 사용 문서", ["메뉴 지우기"]), SEP, "문서 닫기",
    ]),
    ("편집", [
        "되돌리기", "다시 실행", SEP, "오려 두기", "복사하기", "붙이기", "골라 붙이기...",
        "모양 복사...", "붙여넣고 스타일 적용", SEP, "지우기", "조판 부호 지우기...", "모두 선택", SEP,
        ("글자 바꾸기", ["한자로 바꾸기...", "한글로 바꾸기..."]), SEP,
        ("찾기", ["찾기", "찾아 바꾸기", "찾아가기...", SEP, "다음 찾기", "이전 찾기"]), "정렬...",
    ]),
    ("보기", [
        ("화면 확대/축소", ["확대", "축소"]), "쪽 윤곽", SEP,
        ("표시/숨기기", ["조판 부호", "문단 부호", "교정 부호", "투명 선", "그림"]),
        ("메모", ["메모 보이기/숨기기", "메모 안내선 표시"]),
        ("한자 발음", ["한자 발음 표시", "한자 발음 표시 설정..."]),
        ("컬러/회색조", ["컬러", "회색조", "사용자 색", SEP, "사용자 색 설정..."]), SEP,
        ("도구 상자", ["기본", "서식", SEP, "사용자 설정..."]),
        ("문서 창", ["상황 선", "가로 이동 막대", "세로 이동 막대", "가로 눈금자", "세로 눈금자", SEP,
                   "작업 창 열기"]), SEP,
        "전체 화면",
    ]),
    ("입력", [
        "도형", SEP, ("그림", ["그림...", "사진...", SEP, "그림에서 글자 가져오기"]),
        ("차트", ["Item 1"]), "수식...", SEP,
        ("개체", ["가로 글상자", "세로 글상자", SEP, "글맵시...", "필드 입력...", SEP, "문단 띠"]),
        ("캡션 넣기", ["위", "왼쪽 위", "왼쪽 가운데", "왼쪽 아래", "오른쪽 위", "오른쪽 가운데",
                     "오른쪽 아래", "아래", SEP, "캡션 없음"]), SEP,
        ("상용구", ["상용구 내용...", "상용구 등록...", SEP, "마지막 저장한 날짜", "마지막 저장한 사람",
                  "만든 날짜", "만든 사람", "만든 사람, 현재 쪽, 만든 날짜", "문서 제목", "전체 쪽수",
                  "파일 이름", "파일 이름과 경로", "현재 쪽 번호", "현재 쪽/전체 쪽수"]),
        "글자 겹치기...",
        ("주석", ["각주", "미주", "각주/미주 모양...", "주석 저장하기...", "각주⟷미주...", SEP, "숨은 설명"]),
        ("날짜/시간/파일 이름", ["날짜/시간 문자열", "날짜/시간 코드", "날짜/시간 형식...", SEP,
                          "파일 이름 넣기..."]),
        "덧말 넣기...", "문서 끼워 넣기...", SEP, "문자표...", "한글/한자 변환...", SEP,
        ("메모", ["새 메모", "메모 모양..."]), "상호 참조...", "책갈피...", "하이퍼링크...",
    ]),
    ("서식", [
        "글자 모양...", "문단 모양...", "문단 첫 글자 장식...", SEP, "문단 번호 모양...",
        "문단 번호 적용/해제", "글머리표 적용/해제", SEP, "개요 번호 모양...", "개요 적용/해제", SEP,
        "한 수준 증가", "한 수준 감소", SEP, "스타일...",
    ]),
    ("쪽", [
        "편집 용지", "글자 방향 설정...", "바탕쪽...", SEP, "머리말/꼬리말...", "쪽 번호 매기기...",
        "새 번호로 시작...", "감추기...", SEP, "쪽 나누기", "단 나누기", SEP,
        ("단", ["하나", "둘", "셋", "왼쪽", "오른쪽", SEP, "단 설정..."]), "단 설정 나누기",
        "구역 설정...", "구역 나누기", SEP, "원고지...", ("라벨", ["라벨 문서 만들기...", "라벨 새 쪽 추가하기"]),
    ]),
    ("보안", [
        "문서 암호 설정...", "문서 암호 변경 및 해제...", SEP, "문서 보안 설정...",
    ]),
    ("도구", [
        "맞춤법...", ("빠른 교정", ["빠른 교정 내용...", "빠른 교정 동작", "입력어 자동 실행", "빠른 교정 효과음"]),
        SEP, ("메일 머지", ["메일 머지 만들기...", "메일 머지 표시 달기..."]), "제목 차례 표시",
        "차례 숨기기", "차례 만들기...", SEP, ("교정 부호", ["교정 부호 넣기...", "자료 연결..."]), SEP,
        "사용자 설정...", "스킨 설정...", SEP, "맞춤법 테스트",
    ]),
    ("표", [
        ("표", ["표 만들기...", "표 그리기", "표 지우개", SEP, "문자열을 표로...", "표를 문자열로..."]),
        "차트 만들기", SEP, "표/셀 속성", ("셀 테두리/배경", ["각 셀마다 적용", "하나의 셀처럼 적용"]), SEP,
        "표 나누기", "표 붙이기", SEP, "줄/칸 추가하기...", "줄/칸 지우기...", SEP, "셀 나누기...",
        "셀 합치기", SEP, "셀 높이를 같게", "셀 너비를 같게", SEP, "표 뒤집기...", SEP,
        ("블록 계산식", ["블록 합계", "블록 평균", "블록 곱"]),
        ("쉬운 계산식", ["가로 합계", "세로 합계", "가로 평균", "세로 평균", "가로 곱", "세로 곱"]),
        "계산식...",
    ]),
]


def id_part(title):
    for ending in ("...", "…"):
        if title.endswith(ending):
            return title[: -len(ending)]
    return title


def entry(item, path):
    if item is SEP:
        return {"separator": True}
    if isinstance(item, tuple):
        title, items = item
        ids = path + [id_part(title)]
        return {"id": "›".join(ids), "title": title, "items": [entry(i, ids) for i in items]}
    return {"id": "›".join(path + [id_part(item)]), "title": item}


def description():
    return {"menus": [{"id": title, "title": title, "items": [entry(i, [id_part(title)]) for i in items]}
                      for title, items in MENUS]}


def text():
    return json.dumps(description(), ensure_ascii=False, indent=2) + "\n"


def main():
    target = pathlib.Path(__file__).with_name("document-menu.generated.json")
    if sys.argv[1:] == ["--check"]:
        return 0 if target.read_text(encoding="utf-8") == text() else 1
    target.write_text(text(), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())

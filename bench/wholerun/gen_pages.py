"""Writes N varied pages of about 100 KB (a table of 300 rows, 150 paragraphs, Japanese text) to a folder."""
import random
import sys

WORDS = ["東京", "大阪", "京都", "北海道", "沖縄", "商品", "価格", "在庫", "送料無料", "限定", "新着", "人気",
         "説明", "注文", "配送", "返品", "保証", "会員", "割引", "ポイント", "カテゴリ", "メーカー", "型番",
         "サイズ", "カラー", "重量", "素材", "日本製", "お問い合わせ", "レビュー", "評価", "ランキング"]
LATIN = ["alpha", "beta", "gamma", "delta", "omega", "sample", "item", "report", "table", "grid"]


def sentence(rng, words):
    return "".join(rng.choice(WORDS) for _ in range(words)) + "。"


def page(index, rng):
    out = ['<!DOCTYPE html><html lang="ja"><head><meta charset="utf-8">',
           f"<title>ページ {index} – {rng.choice(WORDS)}一覧</title>",
           "<style>td{padding:2px} .hidden{display:none} p.note{color:#555}</style>",
           "<script>window.pageIndex = %d;</script></head><body>" % index,
           f'<h1>{rng.choice(WORDS)}の一覧 ({index})</h1><nav><a href="/">トップ</a> &gt; '
           f'<a href="/c/{index % 7}">{rng.choice(WORDS)}</a></nav>',
           '<table class="list"><thead><tr><th>番号</th><th>名称</th><th>価格</th><th>在庫</th><th>説明</th></tr></thead><tbody>']
    for row in range(1, 301):
        price = rng.randint(100, 99999)
        stock = rng.choice(["あり", "なし", "残りわずか", str(rng.randint(1, 50))])
        name = rng.choice(WORDS) + rng.choice(WORDS) + " " + rng.choice(LATIN) + f"-{row}"
        hidden = ' class="hidden"' if row % 37 == 0 else ""
        out.append(f'<tr data-id="{row}"{hidden}><td>{row}</td><td><a href="/item/{index}/{row}?a=1&amp;b=2">'
                   f"{name}</a></td><td>&yen;{price:,}</td><td>{stock}</td><td>{sentence(rng, rng.randint(2, 5))}</td></tr>")
    out.append("</tbody></table>")
    for para in range(150):
        tag = rng.choice(["p", "p", "div", "li"])
        cls = ' class="note"' if para % 5 == 0 else ""
        out.append(f"<{tag}{cls}>{sentence(rng, rng.randint(12, 24))} <b>{rng.choice(LATIN)}</b> "
                   f"{sentence(rng, rng.randint(10, 18))}</{tag}>")
    out.append("<footer>&copy; 2026 サンプル株式会社</footer></body></html>\n")
    return "\n".join(out)


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    for index in range(1, count + 1):
        rng = random.Random(index)
        with open(f"{folder}/p{index}.html", "w", encoding="utf-8") as f:
            f.write(page(index, rng))


if __name__ == "__main__":
    main()

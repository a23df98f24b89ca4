#!/bin/sh
# Makes the bundled sample documents with the office suite: each is written
# as a small flat OpenDocument file and converted to its format. Run it again
# only to change the samples; the results are kept in the repository.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ns='xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2"'

# A text document of two pages: "$1 first page" and "$1 second page".
text() {
  cat > "$work/$1.fodt" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="P1" style:family="paragraph">
<style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>
<office:body><office:text><text:p>$1 first page</text:p>
<text:p text:style-name="P1">$1 second page</text:p></office:text></office:body></office:document>
XML
}

# A spreadsheet of one page: a title cell and two numbers.
sheet() {
  cat > "$work/$1.fods" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Sheet1">
<table:table-row><table:table-cell office:value-type="string"><text:p>$1 sheet</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell>
<table:table-cell office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
XML
}

# A presentation of two slides: "$1 first slide" and "$1 second slide".
slides() {
  frame() {
    echo "<draw:page draw:name=\"$2\" draw:master-page-name=\"Default\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"3cm\"><draw:text-box><text:p>$1 $2</text:p></draw:text-box></draw:frame></draw:page>"
  }
  cat > "$work/$1.fodp" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:master-styles><style:master-page style:name="Default"/></office:master-styles>
<office:body><office:presentation>$(frame "$1" "first slide")$(frame "$1" "second slide")</office:presentation></office:body></office:document>
XML
}

# A drawing of one small page: a framed text.
drawing() {
  cat > "$work/$1.fodg" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document $ns office:mimetype="application/vnd.oasis.opendocument.graphics">
<office:automatic-styles><style:page-layout style:name="PM1"><style:page-layout-properties
 fo:page-width="6cm" fo:page-height="3cm" fo:margin-top="0cm" fo:margin-bottom="0cm"
 fo:margin-left="0cm" fo:margin-right="0cm"/></style:page-layout></office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
<office:body><office:drawing><draw:page draw:name="page1" draw:master-page-name="Default">
<draw:rect svg:x="0.5cm" svg:y="0.5cm" svg:width="5cm" svg:height="2cm"><text:p>$1 drawing</text:p></draw:rect>
</draw:page></office:drawing></office:body></office:document>
XML
}

convert() {  # flat source, target extension, filter (optional)
  src=$1 ext=$2 filter=${3:-}
  soffice -env:UserInstallation="file://$work/profile" --headless --convert-to "$ext${filter:+:$filter}" \
    --outdir "$work/out" "$work/$src" >/dev/null 2>&1
  stem=${src%.*}
  mv "$work/out/$stem.$ext" "./$stem.$ext"
}

text Report;   convert Report.fodt docx
text Minutes;  convert Minutes.fodt doc
text Notes;    convert Notes.fodt odt
text Letter;   convert Letter.fodt rtf
sheet Budget;  convert Budget.fods xlsx
sheet Sales;   convert Sales.fods xls
sheet Stock;   convert Stock.fods ods
slides Pitch;    convert Pitch.fodp pptx
slides Lecture;  convert Lecture.fodp ppt
slides Overview; convert Overview.fodp odp
drawing Plan;  convert Plan.fodg odg
pixels='{"PixelWidth":{"type":"long","value":"240"},"PixelHeight":{"type":"long","value":"120"}}'
for image in Logo.png Photo.jpg Icon.gif Banner.bmp Scan.tif; do
  stem=${image%.*}
  drawing "$stem"
  ext=${image#*.}
  convert "$stem.fodg" "$ext" "draw_${ext}_Export:$pixels"
done
printf 'Readme plain text\r\nSecond line of the readme\r\n' > Readme.txt
printf '<!DOCTYPE html>\n<html><head><title>Page</title></head>\n<body><h1>Page heading</h1><p>Page web text</p></body></html>\n' > Page.html
printf 'Prices sheet,Amount\nApples,3\nPears,5\n' > Prices.csv

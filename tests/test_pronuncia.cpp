// An answer as it is read aloud: lower case with sentence capitals, and the
// old apostrophe accents made accents, from the memory's own bytes.
#include "core/Pronuncia.h"
#include "core/TestoMemoria.h"

#include <gtest/gtest.h>

namespace {

struct Caso {
    const char* Nome;
    const char* Memoria;  // UTF-8 here, the memory's code page in the test
    const char* Detto;
};

const Caso Casi[] = {
    {"capitals", "CIAO, COME STAI?", "Ciao, come stai?"},
    {"each sentence", "SI. E TU? BENE! ALLORA...  VA", "Si. E tu? Bene! Allora...  Va"},
    {"grave", "CITTA' PIU' COSI' PERO'", "Città più così però"},
    {"e alone", "E' VERO, LUI E' QUI", "È vero, lui è qui"},
    {"acute after ch", "PERCHE' POICHE' BENCHE' AFFINCHE'", "Perché poiché benché affinché"},
    {"ne and se", "NE' TU NE' IO. DA SE'", "Né tu né io. Da sé"},
    {"tre", "TRE, VENTITRE' CAFFE'", "Tre, ventitré caffè"},
    {"before punctuation", "PERCHE'? E' COSI'!", "Perché? È così!"},
    {"other apostrophes", "PERCHE` CITTA\u2019 PIU\u00b4", "Perché città più"},
    {"elision", "L'ACQUA DELL'ORTO, UN PO' ", "L'acqua dell'orto, un po' "},
    {"quoted", "DICE 'CIAO' E VA", "Dice 'ciao' e va"},
    {"consonant", "TUTT' E DUE", "Tutt' e due"},
    {"accents as typed", "PERCHÉ È LÀ, ÒÙÌ ŒŠŽŸ", "Perché è là, òùì œšžÿ"},
    {"no letter", "123 -- ?!", "123 -- ?!"},
    {"empty", "", ""},
    {"lone apostrophe", "'", "'"},
    {"words stay whole", "ÀNCORA 2 VOLTE", "Àncora 2 volte"},
};

}  // namespace

TEST(Pronuncia, AsAPersonReadsIt) {
    for (const Caso& caso : Casi)
        EXPECT_EQ(Utf8DiAnsi(Pronuncia(AnsiDiUtf8(caso.Memoria))), caso.Detto) << caso.Nome;
}

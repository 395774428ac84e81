// KAFLO: plays a text-mode animation, one picture of a fixed height after
// another, until the file ends or a key is pressed.
//
//   KAFLO <fichier> <hauteur> [fps]

#include "dos/dos.h"

#include <cstdint>

using namespace dos;

void kaflo();
void syntax();

int main(int argc, char *argv[]) {
    FILE *fich;
    char ligne[100];
    std::int16_t nbl = 0;
    std::int16_t dtime = 0;
    std::int16_t i;

    clrscr();
    // The order matters: argv[2] is read only once argc is known to be 3 or 4, and argv[3] only
    // when it is 4.
    if (argc < 3 || argc > 4 || sscanf(argv[2], "%d", &nbl) != 1 ||
        (argc == 4 && sscanf(argv[3], "%d", &dtime) != 1)) {
        kaflo();
        syntax();
        return -1;
    }
    // Up to here dtime holds pictures per second, from here on milliseconds per picture. An fps of
    // 0 takes the default too, which keeps it out of the division; 25 gives 40, and 30 gives 33,
    // the fraction dropped.
    if (argc == 3 || dtime == 0) {
        dtime = 100;
    } else {
        dtime = static_cast<std::int16_t>(1000 / dtime);
    }

    fich = fopen(argv[1], "r");
    if (fich == nullptr) {
        // The banner clears the screen, so it has to come before the message.
        kaflo();
        printf("Impossible d'ouvrir %s!\n", argv[1]);
        return -1;
    }

    textbackground(15);
    textcolor(0);
    while (!feof(fich) && !kbhit()) {
        clrscr();
        for (i = 0; i < nbl && !feof(fich); ++i) {
            // A line of more than 99 characters comes in several pieces, each counting as one of
            // the nbl lines.
            if (fgets(ligne, sizeof ligne, fich) != nullptr) {
                printf("%s", ligne);
            }
        }
        delay(static_cast<std::uint16_t>(dtime));
    }
    // Takes the key that ended the loop or, at the file's end, holds the last screen until one
    // comes.
    getch();

    textbackground(0);
    textcolor(15);
    kaflo();
    return 0;
}

void kaflo() {
    clrscr();
    printf("\t\t- -- --- ------- --- -- -\n");
    printf("\n");
    printf("\t\t\t.-.-. .---. .---..-.  .---.\n");
    printf("\t\t\t| | | | . | | .-'| |  | . |\n");
    printf("\t\t\t|  .' | ' | | `-.| |  | | |\n");
    printf("\t\t\t|  `. | . | | .-'| |  | | |\n");
    printf("\t\t\t| | | | | | | |  | `-.| ' |\n");
    printf("\t\t\t`-'-' `-'-' `-'  `---'`---'\n");
    printf("\n");
    printf("\t\t\t- -- --- MoRiBaN --- -- -  \n");
    printf("\n");
    printf("\t\t\t kaflo@moriban.org         \n");
    printf("\n");
    printf("\n");
}

void syntax() {
    printf("  KAFLO <fichier> <hauteur> [fps]\n");
    printf("<fichier>: nom du fichier a lire.\n");
    printf("<hauteur>: hauteur d'une image en nombre de lignes\n");
    printf("[fps]:     nombre d'images par secondes.\n");
    // The literal is cut in two because a hex escape takes in every hex digit after it, and the f
    // and a of "faut" are such digits.
    printf("                              (10 fps par d\x82"
           "faut)\n");
    printf("\tEx: KAFLO caribou.txt 20\n");
    printf("\n");
}

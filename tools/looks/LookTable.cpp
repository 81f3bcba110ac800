// SPDX-License-Identifier: GPL-3.0-or-later
// The 35 looks of the filter panel, each a row of our own settings of the
// transform in LookTransform.h.
#include "tools/looks/LookFiles.h"
#include "tools/looks/LookTransform.h"

namespace velorin::looks {

const std::vector<Look>& lookTable() {
    static const std::vector<Look> table = [] {
        std::vector<Look> t;
        // The settings below come in the order of kLookFiles, a block a look.
        auto add = [&t]() -> Look& {
            t.push_back(Look{kLookFiles.at(t.size()).data()});
            return t.back();
        };
        {  // teal shadows, orange highlights
            Look& l = add();  // Fusion 88
            l.shadowTone = {0.30, 0.55, 0.62};
            l.highlightTone = {0.68, 0.50, 0.34};
            l.split = 0.55;
            l.contrast = 0.30;
            l.saturation = 1.10;
        }
        {  // pink and warm
            Look& l = add();  // Pitaya 15
            l.tint = 0.45;
            l.temperature = 0.20;
            l.saturation = 1.20;
            l.highlightTone = {0.68, 0.45, 0.58};
            l.split = 0.35;
        }
        {  // cold and hard
            Look& l = add();  // Zed 32
            l.temperature = -0.45;
            l.contrast = 0.55;
            l.saturation = 0.90;
        }
        {  // brown, matte, old
            Look& l = add();  // Folger 50
            l.temperature = 0.50;
            l.saturation = 0.60;
            l.fade = 0.12;
            l.gamma = {1.05, 1.00, 0.88};
        }
        {  // green and lush
            Look& l = add();  // Vireo 37
            l.tint = -0.40;
            l.saturation = 1.30;
            l.gamma = {1.00, 1.10, 1.00};
        }
        {  // blue shadows, hard light
            Look& l = add();  // Korben 214
            l.contrast = 0.40;
            l.shadowTone = {0.30, 0.38, 0.70};
            l.split = 0.60;
            l.saturation = 0.80;
        }
        {  // soft pastel
            Look& l = add();  // Reeve 38
            l.fade = 0.20;
            l.contrast = -0.30;
            l.saturation = 0.80;
            l.lift = {0.03, 0.02, 0.05};
        }
        {  // warm film with lifted blue blacks
            Look& l = add();  // Sprocket 231
            l.lift = {0.00, 0.02, 0.09};
            l.temperature = 0.30;
            l.contrast = 0.20;
        }
        {  // washed out
            Look& l = add();  // Faded 47
            l.fade = 0.28;
            l.saturation = 0.70;
        }
        {  // bright and airy
            Look& l = add();  // Ava 614
            l.gamma = {1.25, 1.25, 1.28};
            l.saturation = 0.90;
            l.temperature = -0.10;
        }
        {  // lime cross-process
            Look& l = add();  // Hyla 68
            l.gain = {0.95, 1.06, 0.84};
            l.lift = {0.05, 0.00, 0.10};
            l.contrast = 0.30;
        }
        {  // muted warm matte
            Look& l = add();  // Clayton 33
            l.saturation = 0.50;
            l.temperature = 0.30;
            l.fade = 0.10;
        }
        {  // golden light
            Look& l = add();  // Lucky 64
            l.temperature = 0.60;
            l.gain = {1.05, 1.00, 0.80};
            l.saturation = 1.15;
        }
        {  // moonlight
            Look& l = add();  // Cobi 3
            l.temperature = -0.70;
            l.gamma = {0.90, 0.92, 0.95};
            l.saturation = 0.80;
        }
        {  // sepia print
            Look& l = add();  // Paladin 1875
            l.mono = 1.0;
            l.shadowTone = {0.62, 0.46, 0.32};
            l.highlightTone = {0.60, 0.54, 0.42};
            l.split = 0.70;
        }
        {  // warm soft skin
            Look& l = add();  // Teigen 28
            l.temperature = 0.25;
            l.tint = 0.10;
            l.contrast = -0.10;
            l.gamma = {1.08, 1.08, 1.08};
        }
        {  // sunny and vivid
            Look& l = add();  // Pasadena 21
            l.temperature = 0.45;
            l.saturation = 1.35;
            l.contrast = 0.20;
        }
        {  // cold grey-blue haze
            Look& l = add();  // Contrail 35
            l.temperature = -0.30;
            l.saturation = 0.55;
            l.fade = 0.15;
        }
        {  // olive vintage
            Look& l = add();  // Tweed 71
            l.tint = -0.20;
            l.temperature = 0.20;
            l.saturation = 0.70;
            l.lift = {0.04, 0.04, 0.00};
        }
        {  // dark and moody
            Look& l = add();  // Azrael 93
            l.gamma = {0.80, 0.80, 0.82};
            l.contrast = 0.35;
            l.saturation = 0.75;
            l.shadowTone = {0.36, 0.52, 0.55};
            l.split = 0.40;
        }
        {  // fluorescent office
            Look& l = add();  // Cubicle 99
            l.tint = -0.50;
            l.saturation = 0.85;
            l.contrast = 0.10;
        }
        {  // magenta shadows, cyan highlights, loud
            Look& l = add();  // Neon 770
            l.saturation = 1.60;
            l.contrast = 0.40;
            l.shadowTone = {0.62, 0.32, 0.68};
            l.highlightTone = {0.35, 0.65, 0.68};
            l.split = 0.50;
        }
        {  // deep amber
            Look& l = add();  // Bourbon 64
            l.temperature = 0.70;
            l.gamma = {1.00, 0.95, 0.80};
            l.contrast = 0.25;
        }
        {  // hard black and white
            Look& l = add();  // Clouseau 54
            l.mono = 1.0;
            l.contrast = 0.50;
        }
        {  // coffee tones
            Look& l = add();  // Arabica 12
            l.shadowTone = {0.60, 0.45, 0.35};
            l.highlightTone = {0.58, 0.54, 0.44};
            l.split = 0.50;
            l.saturation = 0.80;
            l.fade = 0.05;
        }
        {  // light spring green
            Look& l = add();  // Milo 5
            l.gamma = {1.15, 1.18, 1.10};
            l.tint = -0.15;
            l.temperature = 0.15;
        }
        {  // cross-processed
            Look& l = add();  // Zeke 39
            l.gain = {1.10, 1.00, 0.75};
            l.lift = {0.00, 0.00, 0.15};
            l.contrast = 0.30;
        }
        {  // teal throughout
            Look& l = add();  // Trent 18
            l.shadowTone = {0.34, 0.56, 0.58};
            l.highlightTone = {0.44, 0.58, 0.58};
            l.split = 0.60;
            l.temperature = -0.20;
        }
        {  // rosy
            Look& l = add();  // Remy 24
            l.tint = 0.35;
            l.gain = {1.05, 0.95, 1.00};
            l.fade = 0.06;
        }
        {  // strong reds
            Look& l = add();  // McKinnon 75
            l.gain = {1.15, 0.95, 0.90};
            l.contrast = 0.20;
            l.saturation = 1.20;
        }
        {  // dusty western
            Look& l = add();  // Django 25
            l.temperature = 0.50;
            l.saturation = 0.45;
            l.contrast = 0.30;
            l.fade = 0.08;
        }
        {  // blue-toned black and white
            Look& l = add();  // Byers 11
            l.mono = 1.0;
            l.monoWeights = {0.30, 0.50, 0.20};
            l.highlightTone = {0.42, 0.50, 0.66};
            l.split = 0.50;
        }
        {  // warm dramatic shadows
            Look& l = add();  // Domingo 145
            l.shadowTone = {0.70, 0.42, 0.30};
            l.split = 0.60;
            l.contrast = 0.30;
        }
        {  // infrared-like mix of red
            Look& l = add();  // Lenox 340
            l.mono = 0.60;
            l.monoWeights = {0.90, 0.10, 0.00};
            l.contrast = 0.20;
        }
        {  // lomo: punchy, blue blacks
            Look& l = add();  // Chemical 168
            l.contrast = 0.60;
            l.saturation = 1.40;
            l.lift = {0.00, 0.00, 0.08};
            l.gain = {1.10, 1.05, 0.85};
        }
        return t;
    }();
    return table;
}

}  // namespace velorin::looks

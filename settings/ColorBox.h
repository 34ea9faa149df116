#pragma once

#include <QComboBox>

#include <optional>

// A drop-down list of the 50 colours the settings offer, each drawn as a swatch beside its name.
// There is no entry for a custom, empty or default colour.
class ColorBox final : public QComboBox {
    Q_OBJECT
public:
    explicit ColorBox(QWidget* parent = nullptr);

    // Selects the entry with this colour value, or no entry when none has it. Raises no
    // `activated`: only the user's own choice counts as a pick.
    void SelectValue(int value);
    // The colour value of the selected entry; empty when no entry is selected.
    std::optional<int> SelectedValue() const;
    int ValueAt(int index) const;
};
